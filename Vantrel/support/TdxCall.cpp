// SPDX-License-Identifier: BSD-2-Clause
// The two uses of TDCALL: a call of the TDX module itself, and TDG.VP.VMCALL, a request to the
// hypervisor. The register file is built whole, so that no stale guest value reaches either.
#include "support/DeviceAccess.h"

#include "Processor.h"

UINT64 TdxCall(UINT64 Leaf, UINT64 Arg1, UINT64 Arg2, UINT64 Arg3, TDCALL_RESULT *Results) {
  CPU_REGISTERS Registers = {};
  Registers.Rax = Leaf;
  Registers.Rcx = Arg1;
  Registers.Rdx = Arg2;
  Registers.R8 = Arg3;
  CpuTdCall(&Registers);
  if (Registers.Rax == 0 && Results != nullptr) {
    Results->Rcx = Registers.Rcx;
    Results->Rdx = Registers.Rdx;
    Results->R8 = Registers.R8;
    Results->R9 = Registers.R9;
    Results->R10 = Registers.R10;
    Results->R11 = Registers.R11;
  }
  return Registers.Rax;
}

// RAX reports whether the TDX module carried the call; R10 then holds the hypervisor's own
// status, R11 its result.
UINT64 TdxVmCall(UINT64 SubFunction, UINT64 Arg1, UINT64 Arg2, UINT64 Arg3, UINT64 Arg4,
                 UINT64 *Result) {
  CPU_REGISTERS Registers = {};
  Registers.Rax = TDCALL_TDG_VP_VMCALL;
  Registers.Rcx = TDVMCALL_EXPOSED_REGISTERS;
  Registers.R10 = 0; // the standard interface
  Registers.R11 = SubFunction;
  Registers.R12 = Arg1;
  Registers.R13 = Arg2;
  Registers.R14 = Arg3;
  Registers.R15 = Arg4;
  CpuTdCall(&Registers);
  if (Registers.Rax != 0) {
    return Registers.Rax;
  }
  if (Registers.R10 == 0 && Result != nullptr) {
    *Result = Registers.R11;
  }
  return Registers.R10;
}
