// SPDX-License-Identifier: BSD-2-Clause
#include "sim/PciHostBridge.h"

namespace sim {
namespace {

UINT64 AllOnes(UINT8 Width) {
  return Width >= 8 ? ~0ULL : (1ULL << (Width * 8)) - 1;
}

} // namespace

PciHostBridge::PciHostBridge(PortBus &Ports, MmioBus &Mmio, const PciBus &Pci, const CpuModel &Cpu)
    : Ports_(Ports), Mmio_(Mmio), Pci_(Pci), Cpu_(Cpu) {
  Ports_.Attach(kAddressPort, 4, *this);
  Ports_.Attach(kDataPort, 4, *this);
  Mmio_.Attach(kEcamBase, kEcamSize, *this);
}

PciHostBridge::~PciHostBridge() {
  Ports_.Detach(*this);
  Mmio_.Detach(*this);
}

UINT32 PciHostBridge::PortRead(UINT16 Port, UINT8 Width) {
  InterruptsAtAccess_.push_back(Cpu_.InterruptsEnabled());
  if (Port >= kAddressPort && Port < kAddressPort + 4) {
    // Only a 32-bit access reaches the address register; narrower ones go elsewhere on a PC.
    return Width == 4 && Port == kAddressPort ? Address_ : static_cast<UINT32>(AllOnes(Width));
  }
  if ((Address_ & kAddressEnable) == 0) {
    return static_cast<UINT32>(AllOnes(Width));
  }
  UINTN Bus = (Address_ >> 16) & 0xFF;
  UINTN Device = (Address_ >> 11) & 0x1F;
  UINTN Function = (Address_ >> 8) & 0x7;
  UINT32 Offset = (Address_ & 0xFC) + (Port - kDataPort);
  const PciConfigSpace *Config = Pci_.Find(Bus, Device, Function);
  if (Config == nullptr || Offset + Width > 0x100) {
    return static_cast<UINT32>(AllOnes(Width));
  }
  return Config->Read(Offset, Width);
}

void PciHostBridge::PortWrite(UINT16 Port, UINT8 Width, UINT32 Value) {
  InterruptsAtAccess_.push_back(Cpu_.InterruptsEnabled());
  if (Port == kAddressPort && Width == 4) {
    Address_ = Value & 0x80FFFFFCu; // reserved bits 30:24 and 1:0 read as 0
  }
  // Configuration writes through the data window are not needed by any driver here.
}

UINT64 PciHostBridge::MmioRead(UINT64 Address, UINT8 Width) {
  UINT64 Offset = Address - kEcamBase;
  UINTN Bus = (Offset >> 20) & 0xFF;
  UINTN Device = (Offset >> 15) & 0x1F;
  UINTN Function = (Offset >> 12) & 0x7;
  UINT32 Register = static_cast<UINT32>(Offset & 0xFFF);
  const PciConfigSpace *Config = Pci_.Find(Bus, Device, Function);
  if (Config == nullptr || Register % (Width > 4 ? 4 : Width) != 0 ||
      Register + Width > PciConfigSpace::kSize) {
    return AllOnes(Width);
  }
  // A 64-bit load reaches the bridge as two dword reads, lower address first.
  if (Width == 8) {
    return Config->Read(Register, 4) | (static_cast<UINT64>(Config->Read(Register + 4, 4)) << 32);
  }
  return Config->Read(Register, Width);
}

} // namespace sim
