// SPDX-License-Identifier: BSD-2-Clause
// PCI functions and their configuration spaces, the root bus that holds them by bus, device
// and function number (the bus behind the configuration ports and the ECAM window), and the
// firmware's EFI_PCI_IO_PROTOCOL instances, each a view of one function's configuration space
// with its own location and per-member failure injection.
#pragma once

#include "Protocol/PciIo.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace sim {

class PciConfigSpace {
public:
  static constexpr UINT32 kSize = 4096; // PCI Express extended configuration space

  struct Write {
    UINT32 Offset;
    UINT8 Width;
    UINT32 Value;
    bool operator==(const Write &) const = default;
  };

  // A function with these identification bytes; every other byte is 0.
  static std::shared_ptr<PciConfigSpace> Make(UINT16 VendorId, UINT16 DeviceId, UINT8 BaseClass,
                                              UINT8 SubClass, UINT8 ProgIf);

  UINT32 Read(UINT32 Offset, UINT8 Width) const;
  // Logged whole; changes only the bytes that are not read-only.
  void Write(UINT32 Offset, UINT8 Width, UINT32 Value);
  // Sets bytes without logging them as writes of a driver.
  void Poke(UINT32 Offset, UINT8 Width, UINT32 Value);
  // Bytes that writes leave as they are: a register the function does not implement as
  // writable. Every byte is writable until it is made read-only.
  void MakeReadOnly(UINT32 Offset, UINT32 Length);
  // Whether a write of Width bytes at Offset changes every one of them.
  bool Writable(UINT32 Offset, UINT8 Width) const;

  const std::vector<struct Write> &Writes() const { return Writes_; }

private:
  std::array<UINT8, kSize> Bytes_{};
  std::array<bool, kSize> ReadOnly_{};
  std::vector<struct Write> Writes_;
};

struct PciLocation {
  UINTN Segment = 0;
  UINTN Bus = 0;
  UINTN Device = 0;
  UINTN Function = 0;
};

class PciBus {
public:
  void Attach(UINTN Bus, UINTN Device, UINTN Function, std::shared_ptr<PciConfigSpace> Config);
  // The function at that address on segment 0, or null when none answers.
  PciConfigSpace *Find(UINTN Bus, UINTN Device, UINTN Function) const;

private:
  std::map<std::tuple<UINTN, UINTN, UINTN>, std::shared_ptr<PciConfigSpace>> Functions_;
};

class PciIoDevice {
public:
  PciIoDevice(const PciLocation &Location, std::shared_ptr<PciConfigSpace> Config);

  // The protocol record comes first, so that its address is the device's.
  EFI_PCI_IO_PROTOCOL Protocol{};
  PciLocation Location;
  std::shared_ptr<PciConfigSpace> Config;
  EFI_HANDLE Handle = nullptr;

  // The Nth call (1-based) of Member ("Pci.Read", "Pci.Write" or "GetLocation") on this
  // instance returns Status without doing its work.
  void FailMember(const std::string &Member, unsigned Nth, EFI_STATUS Status);
  std::optional<EFI_STATUS> NextCall(const std::string &Member);

private:
  std::map<std::string, unsigned> Counts_;
  std::multimap<std::string, std::pair<unsigned, EFI_STATUS>> Failures_;
};

} // namespace sim
