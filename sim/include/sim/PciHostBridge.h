// SPDX-License-Identifier: BSD-2-Clause
// The host bridge's two ways into PCI configuration space of the root bus: configuration
// mechanism 1 (the address register at port 0xCF8, the data window at 0xCFC to 0xCFF) and the
// PCI Express memory-mapped window (ECAM) of 256 buses at 0xE0000000. Functions that are absent
// read all ones. Every configuration port access notes whether interrupts were enabled, since
// the address-then-data sequence must not be split by an interrupt handler using the ports too.
#pragma once

#include "sim/CpuModel.h"
#include "sim/MmioBus.h"
#include "sim/PciBus.h"
#include "sim/PortBus.h"

#include <vector>

namespace sim {

class PciHostBridge : public PortDevice, public MmioDevice {
public:
  static constexpr UINT16 kAddressPort = 0xCF8;
  static constexpr UINT16 kDataPort = 0xCFC;
  static constexpr UINT32 kAddressEnable = 1u << 31;
  static constexpr UINT64 kEcamBase = 0xE0000000;
  static constexpr UINT64 kEcamSize = 256ull << 20;

  PciHostBridge(PortBus &Ports, MmioBus &Mmio, const PciBus &Pci, const CpuModel &Cpu);
  ~PciHostBridge() override;

  UINT32 AddressRegister() const { return Address_; }
  void SetAddressRegister(UINT32 Value) { Address_ = Value; }
  // For each access to the configuration ports, in order: were interrupts enabled?
  const std::vector<bool> &InterruptsAtPortAccess() const { return InterruptsAtAccess_; }

  UINT32 PortRead(UINT16 Port, UINT8 Width) override;
  void PortWrite(UINT16 Port, UINT8 Width, UINT32 Value) override;
  UINT64 MmioRead(UINT64 Address, UINT8 Width) override;

private:
  PortBus &Ports_;
  MmioBus &Mmio_;
  const PciBus &Pci_;
  const CpuModel &Cpu_;
  UINT32 Address_ = 0;
  std::vector<bool> InterruptsAtAccess_;
};

} // namespace sim
