// SPDX-License-Identifier: BSD-2-Clause
// The processor seam. Every hardware access of both drivers goes through these functions:
// the images link the real instructions (platform/x86_64), every host harness links the
// simulated machine (sim/). They have C linkage so that either side can stand behind them.
//
// The repeated string instructions that move, store and compare memory (StringInstructions.h)
// belong to the seam as well, but are inline and the same on both sides: they need no
// privilege and touch only memory, so the host build executes the very instructions the images
// do. They and platform/x86_64 are the only places that hold assembly.
#pragma once

#include "Uefi/Types.h"

extern "C" {

// Port input and output are compiler barriers: memory that a device reads or writes when a port
// is touched (the fw_cfg DMA record and its destination) is stored before and read after it.
UINT8 CpuIn8(UINT16 Port);
void CpuOut8(UINT16 Port, UINT8 Value);
UINT16 CpuIn16(UINT16 Port);
void CpuOut16(UINT16 Port, UINT16 Value);
UINT32 CpuIn32(UINT16 Port);
void CpuOut32(UINT16 Port, UINT32 Value);

// CLD; REP INSB: Count bytes from one port into Buffer, lowest address first.
void CpuInString8(UINT16 Port, UINTN Count, UINT8 *Buffer);

void CpuCpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx);
UINT64 CpuReadMsr(UINT32 Index);

UINT64 CpuReadFlags(void);
void CpuDisableInterrupts(void);
void CpuEnableInterrupts(void);

// Executed on every pass of a spin loop that only a debugger can end.
void CpuPause(void);

// RDTSC: the time-stamp counter, for measuring how long a step takes. Its rate is the
// platform's to tell; no driver relies on it.
UINT64 CpuReadTimeStampCounter(void);

// Single loads of their width from device or platform memory (ECAM, the confidential-guest
// byte). Ordinary RAM is read through pointers.
UINT8 CpuLoad8(UINT64 Address);
UINT32 CpuLoad32(UINT64 Address);
UINT64 CpuLoad64(UINT64 Address);

typedef struct {
  UINT64 Rax, Rbx, Rcx, Rdx, Rsi, Rdi, Rbp, R8, R9, R10, R11, R12, R13, R14, R15;
} CPU_REGISTERS;

// TDCALL with the whole register file in and out.
void CpuTdCall(CPU_REGISTERS *Registers);

} // extern "C"

// The assembly of CpuTdCall (platform/x86_64/TdCall.S) addresses each register by these offsets.
static_assert(sizeof(CPU_REGISTERS) == 0x78);
static_assert(OFFSET_OF(CPU_REGISTERS, Rax) == 0x00);
static_assert(OFFSET_OF(CPU_REGISTERS, Rbx) == 0x08);
static_assert(OFFSET_OF(CPU_REGISTERS, Rcx) == 0x10);
static_assert(OFFSET_OF(CPU_REGISTERS, Rdx) == 0x18);
static_assert(OFFSET_OF(CPU_REGISTERS, Rsi) == 0x20);
static_assert(OFFSET_OF(CPU_REGISTERS, Rdi) == 0x28);
static_assert(OFFSET_OF(CPU_REGISTERS, Rbp) == 0x30);
static_assert(OFFSET_OF(CPU_REGISTERS, R8) == 0x38);
static_assert(OFFSET_OF(CPU_REGISTERS, R9) == 0x40);
static_assert(OFFSET_OF(CPU_REGISTERS, R10) == 0x48);
static_assert(OFFSET_OF(CPU_REGISTERS, R11) == 0x50);
static_assert(OFFSET_OF(CPU_REGISTERS, R12) == 0x58);
static_assert(OFFSET_OF(CPU_REGISTERS, R13) == 0x60);
static_assert(OFFSET_OF(CPU_REGISTERS, R14) == 0x68);
static_assert(OFFSET_OF(CPU_REGISTERS, R15) == 0x70);

constexpr UINT64 CPU_FLAGS_IF = 1ULL << 9;
