// SPDX-License-Identifier: BSD-2-Clause
// The Intel TDX module and the hypervisor behind it, as a trust domain's TDCALL reaches them.
// TDG.VP.INFO (leaf 1) reports the guest physical address width; TDG.VP.VMCALL (leaf 0) hands
// the registers named in RCX to the hypervisor, which serves Instruction.IO on the machine's
// ports, #VE.RequestMMIO on its MMIO bus (for shared addresses only, the shared bit stripped)
// and Instruction.HLT. Each call's register file is kept as it arrived; every status can be
// injected: the TDCALL status in RAX per leaf, the hypervisor's status in R10 per sub-function.
#pragma once

#include "Processor.h"
#include "sim/MmioBus.h"
#include "sim/PortBus.h"

#include <map>
#include <vector>

namespace sim {

class TdxModule {
public:
  static constexpr UINT64 kLeafVmCall = 0;
  static constexpr UINT64 kLeafVpInfo = 1;
  static constexpr UINT64 kVmCallHlt = 12;
  static constexpr UINT64 kVmCallIo = 30;
  static constexpr UINT64 kVmCallMmio = 48;
  static constexpr UINT64 kOperandInvalid = 0xC000010000000000ULL; // TDX_OPERAND_INVALID
  static constexpr UINT64 kVmCallInvalidOperand = 0x8000000000000000ULL;
  // RCX bits of RAX, RCX and RSP: registers that TDG.VP.VMCALL never exposes.
  static constexpr UINT64 kNeverExposed = (1u << 0) | (1u << 1) | (1u << 4);
  // RCX of a call that exposes every register it may.
  static constexpr UINT64 kExposeAll = 0xFFFF & ~kNeverExposed;
  static_assert(kExposeAll == 0xFFEC);
  static constexpr unsigned kAlways = ~0u;

  TdxModule(PortBus &Ports, MmioBus &Mmio);

  // A TDG.VP.VMCALL of SubFunction as a guest hands it over: every register exposed, the
  // arguments in R12 to R15, everything else zero.
  static CPU_REGISTERS VmCallRegisters(UINT64 SubFunction, UINT64 R12, UINT64 R13, UINT64 R14,
                                       UINT64 R15);

  // Without a TDX module, TDCALL is an invalid opcode.
  void SetPresent(bool Present) { Present_ = Present; }
  bool Present() const { return Present_; }
  void SetGpaw(UINT8 Gpaw) { Gpaw_ = Gpaw; }
  UINT64 SharedBit() const { return 1ULL << (Gpaw_ - 1); }

  // The next Times TDCALLs of Leaf end with Status in RAX and no other effect.
  void FailLeaf(UINT64 Leaf, UINT64 Status, unsigned Times = 1);
  // The next Times TDG.VP.VMCALLs of SubFunction end with Status in R10 and no other effect.
  void FailVmCall(UINT64 SubFunction, UINT64 Status, unsigned Times = 1);

  const std::vector<CPU_REGISTERS> &Received() const { return Received_; }
  // The received register files of TDG.VP.VMCALLs of one sub-function, or of one leaf.
  std::vector<CPU_REGISTERS> VmCalls(UINT64 SubFunction) const;
  std::vector<CPU_REGISTERS> Calls(UINT64 Leaf) const;
  void ClearReceived() { Received_.clear(); }

  void Call(CPU_REGISTERS &Registers);

private:
  struct Injection {
    UINT64 Status;
    unsigned Left;
  };

  static bool TakeInjected(std::map<UINT64, Injection> &From, UINT64 Key, UINT64 &Status);
  void VpInfo(CPU_REGISTERS &Registers);
  void VmCall(CPU_REGISTERS &Registers);
  UINT64 PortIo(const CPU_REGISTERS &Registers, UINT64 &Result);
  UINT64 Mmio(const CPU_REGISTERS &Registers, UINT64 &Result);

  PortBus &Ports_;
  MmioBus &Mmio_;
  bool Present_ = false;
  UINT8 Gpaw_ = 52;
  std::map<UINT64, Injection> LeafFailures_;
  std::map<UINT64, Injection> VmCallFailures_;
  std::vector<CPU_REGISTERS> Received_;
};

} // namespace sim
