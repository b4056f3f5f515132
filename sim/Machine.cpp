// SPDX-License-Identifier: BSD-2-Clause
#include "sim/Machine.h"

#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

// Keeps the one machine that protocol members and devices reach through Machine::Current,
// registered by the constructor and cleared by the destructor. Fault records a problem and lets
// the run continue, whereas Halt ends the run with a longjmp. NotePause drives delayed device work
// and halts a driver that waits with no progress.
Machine *TheMachine = nullptr;

} // namespace

Machine::Machine() {
  if (TheMachine != nullptr) {
    std::fprintf(stderr, "sim: only one machine may exist at a time\n");
    std::abort();
  }
  TheMachine = this;
}

Machine::~Machine() {
  TheMachine = nullptr;
}

Machine &Machine::Current() {
  if (TheMachine == nullptr) {
    std::fprintf(stderr, "sim: the processor seam was used with no machine\n");
    std::abort();
  }
  return *TheMachine;
}

bool Machine::Exists() {
  return TheMachine != nullptr;
}

PciIoDevice &Machine::AddPciIo(PciLocation Location, std::shared_ptr<PciConfigSpace> Config) {
  // The bus lookup has no segment number, so only segment 0 is attached to it. Both holders share
  // one configuration space.
  if (Location.Segment == 0) {
    Pci.Attach(Location.Bus, Location.Device, Location.Function, Config);
  }
  return PciIo_.emplace_back(Location, std::move(Config));
}

EFI_STATUS Machine::InstallPciIo(PciIoDevice &Device) {
  Device.Handle = nullptr;
  return Firmware.Protocols.Install(&Device.Handle, gEfiPciIoProtocolGuid, &Device.Protocol);
}

PciIoDevice *Machine::FindPciIo(const EFI_PCI_IO_PROTOCOL *Protocol) {
  for (PciIoDevice &Candidate : PciIo_) {
    // A protocol pointer is matched by address, so the device must stay where it was created.
    if (&Candidate.Protocol == Protocol) {
      return &Candidate;
    }
  }
  return nullptr;
}

void Machine::MakeTdxGuest(UINT8 Gpaw) {
  CcGuestType.Set(CcGuestTypeByte::kIntelTdx);
  Tdx.SetPresent(true);
  Tdx.SetGpaw(Gpaw);
}

void Machine::Halt(std::string Reason) {
  HaltReason_ = Reason;
  // The longjmp below skips the parameter's destructor: its memory goes back first.
  std::string().swap(Reason);
  if (HaltTarget_ == nullptr) {
    std::fprintf(stderr, "sim: machine halted outside Machine::Run: %s\n", HaltReason_.c_str());
    std::abort();
  }
  // Frames between here and the jump target are left without running their destructors.
  std::longjmp(*HaltTarget_, 1);
}

void Machine::Fault(std::string What) {
  std::fprintf(stderr, "sim: fault: %s\n", What.c_str());
  Faults_.push_back(std::move(What));
}

void Machine::NotePause() {
  Pauses_++;
  // A device that finished its work while the processor waited is activity.
  if (FwCfg.OnPause()) {
    ConsecutivePauses_ = 0;
    return;
  }
  if (++ConsecutivePauses_ >= kSpinLimit) {
    // Reset first because Halt does not return, so the next run starts counting from zero.
    ConsecutivePauses_ = 0;
    Halt("spin loop: PAUSE with nothing else happening");
  }
}

} // namespace sim
