// SPDX-License-Identifier: BSD-2-Clause
#include "sim/TdxModule.h"

namespace sim {

// Answers TDCALLs the way a TDX module and its hypervisor would. Call records the registers,
// applies an injected leaf failure if one is due, and otherwise dispatches to VpInfo or VmCall.
// VmCall in turn serves port and MMIO requests through the two buses shared with the rest of the
// machine. The leaf status is returned in RAX, the hypervisor's own status in R10.
TdxModule::TdxModule(PortBus &Ports, MmioBus &Mmio) : Ports_(Ports), Mmio_(Mmio) {}

// Builds the register set a guest would pass for a hypervisor call; R10 stays 0, which VmCall
// requires.
CPU_REGISTERS TdxModule::VmCallRegisters(UINT64 SubFunction, UINT64 R12, UINT64 R13, UINT64 R14,
                                         UINT64 R15) {
  CPU_REGISTERS Registers = {};
  Registers.Rax = kLeafVmCall;
  Registers.Rcx = kExposeAll;
  Registers.R11 = SubFunction;
  Registers.R12 = R12;
  Registers.R13 = R13;
  Registers.R14 = R14;
  Registers.R15 = R15;
  return Registers;
}

// A new injection replaces an earlier one for the same leaf, including its remaining count.
void TdxModule::FailLeaf(UINT64 Leaf, UINT64 Status, unsigned Times) {
  LeafFailures_[Leaf] = {Status, Times};
}

void TdxModule::FailVmCall(UINT64 SubFunction, UINT64 Status, unsigned Times) {
  VmCallFailures_[SubFunction] = {Status, Times};
}

// Uses up one injected failure per hit: with Times 2 the first two calls fail and the third goes
// through. A count of kAlways is not reduced.
bool TdxModule::TakeInjected(std::map<UINT64, Injection> &From, UINT64 Key, UINT64 &Status) {
  auto Found = From.find(Key);
  if (Found == From.end() || Found->second.Left == 0) {
    return false;
  }
  if (Found->second.Left != kAlways) {
    Found->second.Left--;
  }
  Status = Found->second.Status;
  return true;
}

// The entries show the registers as the guest passed them, not the results.
std::vector<CPU_REGISTERS> TdxModule::VmCalls(UINT64 SubFunction) const {
  std::vector<CPU_REGISTERS> Result;
  for (const CPU_REGISTERS &Entry : Received_) {
    if (Entry.Rax == kLeafVmCall && Entry.R11 == SubFunction) {
      Result.push_back(Entry);
    }
  }
  return Result;
}

std::vector<CPU_REGISTERS> TdxModule::Calls(UINT64 Leaf) const {
  std::vector<CPU_REGISTERS> Result;
  for (const CPU_REGISTERS &Entry : Received_) {
    if (Entry.Rax == Leaf) {
      Result.push_back(Entry);
    }
  }
  return Result;
}

void TdxModule::Call(CPU_REGISTERS &Registers) {
  // The copy has to be taken first, because the handlers below overwrite the registers.
  Received_.push_back(Registers);
  UINT64 Status = 0;
  if (TakeInjected(LeafFailures_, Registers.Rax, Status)) {
    Registers.Rax = Status;
    return;
  }
  switch (Registers.Rax) {
  case kLeafVpInfo:
    VpInfo(Registers);
    return;
  case kLeafVmCall:
    VmCall(Registers);
    return;
  default:
    Registers.Rax = kOperandInvalid;
    return;
  }
}

// TDG.VP.INFO: RCX bits 5:0 carry GPAW; RDX the TD attributes; R8 the virtual processor
// counts (here one of one); R9 to R11 hold nothing this machine offers.
void TdxModule::VpInfo(CPU_REGISTERS &Registers) {
  Registers.Rax = 0;
  Registers.Rcx = Gpaw_ & 0x3F;
  Registers.Rdx = 0;
  Registers.R8 = (1ULL << 32) | 1;
  Registers.R9 = 0;
  Registers.R10 = 0;
  Registers.R11 = 0;
}

void TdxModule::VmCall(CPU_REGISTERS &Registers) {
  // Exposing a forbidden register fails the leaf itself, so R10 and R11 are left as they came.
  if ((Registers.Rcx & kNeverExposed) != 0) {
    Registers.Rax = kOperandInvalid;
    return;
  }
  Registers.Rax = 0;
  UINT64 SubFunction = Registers.R11;
  UINT64 Status = 0;
  UINT64 Result = 0;
  // Tested before the injections, so a malformed call does not use one up.
  if (Registers.R10 != 0) {
    Status = kVmCallInvalidOperand; // only the standard interface is offered
  } else if (!TakeInjected(VmCallFailures_, SubFunction, Status)) {
    switch (SubFunction) {
    case kVmCallIo:
      Status = PortIo(Registers, Result);
      break;
    case kVmCallMmio:
      Status = Mmio(Registers, Result);
      break;
    case kVmCallHlt:
      // The virtual processor sleeps until its next interrupt; the machine has no time, so it
      // resumes at once.
      break;
    default:
      Status = kVmCallInvalidOperand;
      break;
    }
  }
  Registers.R10 = Status;
  // A failed call hands back 0 rather than a partial result.
  Registers.R11 = Status == 0 ? Result : 0;
}

UINT64 TdxModule::PortIo(const CPU_REGISTERS &Registers, UINT64 &Result) {
  UINT64 Size = Registers.R12;
  UINT64 Direction = Registers.R13;
  // The port is checked at full width, since the cast below would turn 0x10080 into 0x0080.
  if ((Size != 1 && Size != 2 && Size != 4) || Direction > 1 || Registers.R14 > 0xFFFF) {
    return kVmCallInvalidOperand;
  }
  UINT16 Port = static_cast<UINT16>(Registers.R14);
  UINT8 Width = static_cast<UINT8>(Size);
  if (Direction == 0) {
    Result = Ports_.In(Port, Width);
  } else {
    Ports_.Out(Port, Width, static_cast<UINT32>(Registers.R15));
  }
  return 0;
}

// The hypervisor emulates MMIO only for shared addresses: a private one belongs to the trust
// domain and is no device of the host.
UINT64 TdxModule::Mmio(const CPU_REGISTERS &Registers, UINT64 &Result) {
  UINT64 Size = Registers.R12;
  // A nonzero R13 is refused, so only reads are served.
  if ((Size != 1 && Size != 2 && Size != 4 && Size != 8) || Registers.R13 != 0 ||
      (Registers.R14 & SharedBit()) == 0) {
    return kVmCallInvalidOperand;
  }
  // The shared bit only marks the address; the bus is given the address without it.
  Result = Mmio_.Load(Registers.R14 & ~SharedBit(), static_cast<UINT8>(Size));
  return 0;
}

} // namespace sim
