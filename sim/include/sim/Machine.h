// SPDX-License-Identifier: BSD-2-Clause
// The simulated machine: memory, processor, buses, firmware and devices, standing behind the
// processor seam (include/Processor.h) and the UEFI tables that the drivers are given. Exactly
// one machine exists at a time; the seam and the firmware's service tables reach it through
// Machine::Current(), as a real processor reaches the one machine it is in.
#pragma once

#include "sim/CallLog.h"
#include "sim/CcGuestTypeByte.h"
#include "sim/CpuModel.h"
#include "sim/FwCfgDma.h"
#include "sim/IoMmu.h"
#include "sim/MmioBus.h"
#include "sim/PcdProtocol.h"
#include "sim/PciBus.h"
#include "sim/PciHostBridge.h"
#include "sim/PhysicalMemory.h"
#include "sim/PortBus.h"
#include "sim/TdxModule.h"
#include "sim/Uart16550.h"
#include "sim/UefiFirmware.h"

#include <csetjmp>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class Machine {
public:
  Machine();
  ~Machine();
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  static Machine &Current();
  static bool Exists();

  PhysicalMemory Memory;
  CpuModel Cpu;
  PortBus Ports;
  MmioBus Mmio;
  CallLog Calls;
  UefiFirmware Firmware;
  PciBus Pci;
  // Published by a test that models an SEV platform.
  IoMmu Iommu;
  FwCfgDmaDevice FwCfg{Ports};
  Uart16550 Uart{Ports};
  PciHostBridge HostBridge{Ports, Mmio, Pci, Cpu};
  CcGuestTypeByte CcGuestType{Mmio};
  // Present only in an Intel TDX guest (MakeTdxGuest); TDCALL is an invalid opcode otherwise.
  TdxModule Tdx{Ports, Mmio};
  // Not installed until a test installs it.
  PcdProtocol Pcd;

  // The platform as an Intel TDX guest sees it: the type byte says TDX, TDCALL reaches a module.
  void MakeTdxGuest(UINT8 Gpaw = 52);

  // PCI I/O instances. Add creates one for a function (on the root bus when its segment is 0);
  // Install publishes it, which signals every PCI I/O notification.
  PciIoDevice &AddPciIo(PciLocation Location, std::shared_ptr<PciConfigSpace> Config);
  EFI_STATUS InstallPciIo(PciIoDevice &Device);
  PciIoDevice *FindPciIo(const EFI_PCI_IO_PROTOCOL *Protocol);
  std::deque<PciIoDevice> &PciIoDevices() { return PciIo_; }

  // Calls Body until it returns (true) or the machine halts (false): a spin loop that only a
  // debugger could end, an instruction that faults, or a halt a device asks for. A halt leaves
  // Body by longjmp, so no frame between here and the halt may own objects with destructors:
  // call driver code directly from Body.
  template <typename Body>
  bool Run(Body &&Code);

  // Ends the current Run as a halt; outside Run it is fatal.
  [[noreturn]] void Halt(std::string Reason);
  bool Halted() const { return !HaltReason_.empty(); }
  const std::string &HaltReason() const { return HaltReason_; }

  // Something a driver did that real hardware or firmware would not accept: recorded, so that a
  // test can fail on it, and reported on stderr.
  void Fault(std::string What);
  const std::vector<std::string> &Faults() const { return Faults_; }

  // Every PAUSE passes here. A run of kSpinLimit pauses with no other machine activity is a
  // spin loop that nothing in the machine will end: the machine halts.
  static constexpr unsigned kSpinLimit = 64;
  void NotePause();
  void NoteActivity() { ConsecutivePauses_ = 0; }
  unsigned PauseCount() const { return Pauses_; }

private:
  std::deque<PciIoDevice> PciIo_;
  std::jmp_buf *HaltTarget_ = nullptr;
  std::string HaltReason_;
  std::vector<std::string> Faults_;
  unsigned ConsecutivePauses_ = 0;
  unsigned Pauses_ = 0;
};

template <typename Body>
bool Machine::Run(Body &&Code) {
  std::jmp_buf Target;
  std::jmp_buf *Outer = HaltTarget_;
  HaltTarget_ = &Target;
  if (setjmp(Target) == 0) {
    Code();
    HaltTarget_ = Outer;
    return true;
  }
  HaltTarget_ = Outer;
  return false;
}

} // namespace sim
