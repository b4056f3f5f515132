// SPDX-License-Identifier: BSD-2-Clause
// Port I/O. In a TDX guest an IN or OUT traps to the firmware's #VE handler, which then asks the
// hypervisor for the access; Vantrel asks the hypervisor itself, with TDVMCALL, so that its
// port accesses rely on no handler of the firmware's. A request the hypervisor refuses leaves
// the virtual processor nothing sensible to do but halt.
#include "support/DeviceAccess.h"

#include "Processor.h"

namespace {

// The halt request is made once and its answer ignored: should the hypervisor resume the
// processor, the access is not retried and the caller goes on with what it has.
void HaltAfterFailedIo() {
  TdxVmCall(TDVMCALL_HLT, 0, 0, 0, 0, nullptr);
}

// A refused input reads 0, never a value the hypervisor did not give.
UINT64 TdxPortIn(UINT16 Port, UINT64 Size) {
  UINT64 Value = 0;
  if (TdxVmCall(TDVMCALL_IO, Size, TDVMCALL_READ, Port, 0, &Value) != 0) {
    HaltAfterFailedIo();
  }
  return Value;
}

void TdxPortOut(UINT16 Port, UINT64 Size, UINT64 Value) {
  if (TdxVmCall(TDVMCALL_IO, Size, TDVMCALL_WRITE, Port, Value, nullptr) != 0) {
    HaltAfterFailedIo();
  }
}

} // namespace

UINT8 PortIn8(UINT16 Port) {
  if (!InTdxGuest()) {
    return CpuIn8(Port);
  }
  return static_cast<UINT8>(TdxPortIn(Port, 1));
}

UINT8 PortOut8(UINT16 Port, UINT8 Value) {
  if (!InTdxGuest()) {
    CpuOut8(Port, Value);
  } else {
    TdxPortOut(Port, 1, Value);
  }
  return Value;
}

UINT32 PortIn32(UINT16 Port) {
  if (!InTdxGuest()) {
    return CpuIn32(Port);
  }
  return static_cast<UINT32>(TdxPortIn(Port, 4));
}

UINT32 PortOut32(UINT16 Port, UINT32 Value) {
  if (!InTdxGuest()) {
    CpuOut32(Port, Value);
  } else {
    TdxPortOut(Port, 4, Value);
  }
  return Value;
}
