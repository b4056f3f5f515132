// Port, MMIO and PCI configuration access, also inside an Intel TDX guest, where port I/O and
// emulated MMIO are requests to the hypervisor.
#pragma once

#include "Uefi/Uefi.h"

constexpr UINT8 CC_GUEST_TYPE_INTEL_TDX = 2;

// The TDCALL result record: RCX, RDX, R8, R9, R10 and R11 after the instruction.
typedef struct {
  UINT64 Rcx, Rdx, R8, R9, R10, R11;
} TDCALL_RESULT;

UINT8 GetCcGuestType(void);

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
