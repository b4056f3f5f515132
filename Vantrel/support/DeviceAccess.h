// SPDX-License-Identifier: BSD-2-Clause
// Port, MMIO and PCI configuration access, also inside an Intel TDX guest, where port I/O and
// emulated MMIO are requests to the hypervisor.
#pragma once

#include "Uefi/Uefi.h"

constexpr UINT8 CC_GUEST_TYPE_INTEL_TDX = 2;
// The platform leaves the confidential-guest type here before any driver runs.
constexpr UINT64 CC_GUEST_TYPE_ADDRESS = 0x80B000;

// TDCALL leaves and the TDG.VP.VMCALL sub-functions of the guest-hypervisor interface.
constexpr UINT64 TDCALL_TDG_VP_VMCALL = 0;
constexpr UINT64 TDCALL_TDG_VP_INFO = 1;
constexpr UINT64 TDVMCALL_HLT = 12;
constexpr UINT64 TDVMCALL_IO = 30;
constexpr UINT64 TDVMCALL_MMIO = 48;
constexpr UINT64 TDVMCALL_READ = 0;
constexpr UINT64 TDVMCALL_WRITE = 1;
// RDX, RBX, RBP, RSI, RDI and R8 to R15 go to the hypervisor; RAX, RCX and RSP never do.
constexpr UINT64 TDVMCALL_EXPOSED_REGISTERS = 0xFFEC;

constexpr UINT16 PCI_CONFIG_ADDRESS_PORT = 0xCF8;
constexpr UINT16 PCI_CONFIG_DATA_PORT = 0xCFC;
constexpr UINT64 PCI_EXPRESS_BASE_ADDRESS = 0xE0000000;
// The Intel Q35 host bridge, the one QEMU's q35 machine presents, has the ECAM window.
constexpr UINT16 Q35_HOST_BRIDGE_DEVICE_ID = 0x29C0;

// The TDCALL result record: RCX, RDX, R8, R9, R10 and R11 after the instruction.
typedef struct {
  UINT64 Rcx, Rdx, R8, R9, R10, R11;
} TDCALL_RESULT;

static_assert(sizeof(TDCALL_RESULT) == 48);

UINT8 GetCcGuestType(void);

inline BOOLEAN InTdxGuest() {
  return GetCcGuestType() == CC_GUEST_TYPE_INTEL_TDX;
}

// Each output returns the Value it wrote, as the firmware's I/O library always has, so that a
// write can stand where its value is used.
UINT8 PortIn8(UINT16 Port);
UINT8 PortOut8(UINT16 Port, UINT8 Value);
UINT32 PortIn32(UINT16 Port);
UINT32 PortOut32(UINT16 Port, UINT32 Value);
UINT32 MmioIn32(UINT64 Address);

UINT64 TdxCall(UINT64 Leaf, UINT64 Arg1, UINT64 Arg2, UINT64 Arg3, TDCALL_RESULT *Results);
UINT64 TdxVmCall(UINT64 SubFunction, UINT64 Arg1, UINT64 Arg2, UINT64 Arg3, UINT64 Arg4,
                 UINT64 *Result);

UINT32 PciConfigRead32(UINTN Bus, UINTN Device, UINTN Function, UINTN Register);

// Chooses ECAM or the legacy ports from the host bridge's device id; run once by the entry.
void SelectPciConfigAccess(void);
