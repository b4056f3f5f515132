// SPDX-License-Identifier: BSD-2-Clause
// MMIO reads. In a TDX guest a device register lies in shared memory, so the request to the
// hypervisor carries the shared bit, whose position the TDX module tells (GPAW).
#include "VantrelGlobals.h"
#include "VantrelMessages.h"
#include "support/DebugOutput.h"
#include "support/DeviceAccess.h"

#include "Processor.h"

UINT64 mTdxSharedBitMask;
BOOLEAN mTdxSharedBitMaskKnown;

namespace {

constexpr UINT64 TDX_GPAW_MASK = 0x3F;

// A failed TDG.VP.INFO is not remembered: the next access asks again.
UINT64 TdxSharedBitMask() {
  if (mTdxSharedBitMaskKnown) {
    return mTdxSharedBitMask;
  }
  TDCALL_RESULT Info;
  UINT64 Status = TdxCall(TDCALL_TDG_VP_INFO, 0, 0, 0, &Info);
  if (Status != 0) {
    if (DiagPrintEnabled()) {
      DiagPrint(DEBUG_LEVEL_ERROR, MESSAGE_TDINFO_FAILED, Status);
    }
    mTdxSharedBitMaskKnown = FALSE;
    return 0;
  }
  // The shared bit is the top bit of the guest physical address width. The modulo keeps a GPAW
  // of 0, which no TDX module reports, from shifting by more than 63.
  UINT64 Gpaw = Info.Rcx & TDX_GPAW_MASK;
  mTdxSharedBitMask = 1ULL << ((Gpaw - 1) % 64);
  mTdxSharedBitMaskKnown = TRUE;
  return mTdxSharedBitMask;
}

} // namespace

UINT32 MmioIn32(UINT64 Address) {
  if (!InTdxGuest()) {
    return CpuLoad32(Address);
  }
  // A request the hypervisor refuses is not reported: the register is loaded directly instead,
  // at its plain address, so that the caller still gets the register's value where the direct
  // load reaches the device, rather than none. The only register read here is ASLS at
  // configuration offset 0xFC; the load is 64 bits wide, as this fallback has always loaded,
  // and its upper half (offset 0x100 of the same function's 4 KiB configuration space, where a
  // read has no side effect) is dropped.
  UINT64 Value = 0;
  if (TdxVmCall(TDVMCALL_MMIO, 4, TDVMCALL_READ, Address | TdxSharedBitMask(), 0, &Value) != 0) {
    Value = CpuLoad64(Address);
  }
  return static_cast<UINT32>(Value);
}
