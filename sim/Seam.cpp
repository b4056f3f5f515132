// SPDX-License-Identifier: BSD-2-Clause
// The simulated side of the processor seam: each instruction acts on the current machine.
#include "Processor.h"

#include "FaultText.h"
#include "sim/Machine.h"

#include <optional>
#include <string>

using sim::Hex;
using sim::Machine;

namespace {

// Implements the processor instructions the drivers call by acting on the current simulated
// machine. Port and memory accesses go to its buses, CPUID, MSR, flag and time-stamp requests to
// its CPU model, and TDCALL to its TDX module. Apart from CpuPause, the functions reach the
// machine through this helper, which notes the activity first.
Machine &Active() {
  Machine &M = Machine::Current();
  M.NoteActivity();
  return M;
}

} // namespace

extern "C" {

UINT8 CpuIn8(UINT16 Port) {
  return static_cast<UINT8>(Active().Ports.In(Port, 1));
}

void CpuOut8(UINT16 Port, UINT8 Value) {
  Active().Ports.Out(Port, 1, Value);
}

UINT16 CpuIn16(UINT16 Port) {
  return static_cast<UINT16>(Active().Ports.In(Port, 2));
}

void CpuOut16(UINT16 Port, UINT16 Value) {
  Active().Ports.Out(Port, 2, Value);
}

UINT32 CpuIn32(UINT16 Port) {
  return Active().Ports.In(Port, 4);
}

void CpuOut32(UINT16 Port, UINT32 Value) {
  Active().Ports.Out(Port, 4, Value);
}

void CpuInString8(UINT16 Port, UINTN Count, UINT8 *Buffer) {
  Active().Ports.InString(Port, Count, Buffer);
}

void CpuCpuid(UINT32 Leaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  sim::CpuModel::CpuidLeaf Result = Active().Cpu.Cpuid(Leaf);
  *Eax = Result.Eax;
  *Ebx = Result.Ebx;
  *Ecx = Result.Ecx;
  *Edx = Result.Edx;
}

UINT64 CpuReadMsr(UINT32 Index) {
  Machine &M = Active();
  std::optional<UINT64> Value = M.Cpu.ReadMsr(Index);
  // An empty result stands for the fault a real processor raises. Halt must not return, since the
  // dereference below needs a value.
  if (!Value) {
    M.Fault("#GP: RDMSR of unimplemented MSR " + Hex(Index));
    M.Halt("general protection fault on RDMSR");
  }
  return *Value;
}

UINT64 CpuReadFlags(void) {
  return Active().Cpu.Flags();
}

void CpuDisableInterrupts(void) {
  Active().Cpu.SetInterruptsEnabled(false);
}

void CpuEnableInterrupts(void) {
  Active().Cpu.SetInterruptsEnabled(true);
}

void CpuPause(void) {
  // Goes around Active, so a pause is noted as a pause and not as activity.
  Machine::Current().NotePause();
}

UINT64 CpuReadTimeStampCounter(void) {
  return Active().Cpu.ReadTimeStampCounter();
}

UINT8 CpuLoad8(UINT64 Address) {
  return static_cast<UINT8>(Active().Mmio.Load(Address, 1));
}

UINT32 CpuLoad32(UINT64 Address) {
  return static_cast<UINT32>(Active().Mmio.Load(Address, 4));
}

UINT64 CpuLoad64(UINT64 Address) {
  return Active().Mmio.Load(Address, 8);
}

void CpuTdCall(CPU_REGISTERS *Registers) {
  Machine &M = Active();
  // The module writes its results into the caller's registers. Without one the instruction is an
  // invalid opcode, recorded as a fault before the machine halts.
  if (M.Tdx.Present()) {
    M.Tdx.Call(*Registers);
    return;
  }
  M.Fault("#UD: TDCALL outside a trust domain");
  M.Halt("invalid opcode: TDCALL");
}

} // extern "C"
