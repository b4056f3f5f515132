// SPDX-License-Identifier: BSD-2-Clause
#include "sim/PciBus.h"

#include "ServiceCalls.h"
#include "sim/Machine.h"

#include <cstring>

namespace sim {
namespace {

// Simulates PCI configuration space and the PCI I/O protocol members that reach it. Reads and
// writes share ConfigAccess, which finds the device from the This pointer, applies any planned
// failure, checks the range and moves the elements one by one through the device's PciConfigSpace.
// That class holds the bytes, a read-only flag for each byte and a log of writes. PciBus finds the
// configuration spaces attached to it by bus, device and function.
PciIoDevice *DeviceOf(EFI_PCI_IO_PROTOCOL *This) {
  PciIoDevice *Device = Machine::Current().FindPciIo(This);
  if (Device == nullptr) {
    Machine::Current().Fault("PCI I/O member called with an unknown This pointer");
  }
  return Device;
}

// Configuration access as the PCI I/O protocol defines it: widths 8, 16 and 32 bits, Count
// elements at consecutive offsets, all within the 256-byte configuration header.
EFI_STATUS ConfigAccess(const char *Member, EFI_PCI_IO_PROTOCOL *This,
                        EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count, VOID *Buffer,
                        bool IsWrite) {
  Machine &M = Machine::Current();
  CallLog::Scope Call =
      M.Calls.Begin(std::string("PciIo.") + Member, {Bits(This), Width, Offset, Count});
  PciIoDevice *Device = DeviceOf(This);
  if (Device == nullptr) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  // Called before the injected status is looked at, so the device's own count advances even when
  // the log's injection decides the result.
  std::optional<EFI_STATUS> Own = Device->NextCall(Member);
  if (auto Injected = Call.Injected() ? Call.Injected() : Own) {
    return Call.Finish(*Injected);
  }
  UINT8 Bytes = static_cast<UINT8>(PciIoConfigElementBytes(Width));
  // Zero bytes marks a width that configuration access does not support.
  if (Bytes == 0 || Buffer == nullptr) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  // Count and Offset are bounded first so that the sum cannot overflow. At offset 0xFC with 4-byte
  // elements, a count of 1 ends exactly at 256 and passes; a count of 2 is refused.
  if (Count > 256 || Offset > 256 || UINT64{Offset} + UINT64{Bytes} * Count > 256) {
    return Call.Finish(EFI_UNSUPPORTED);
  }
  auto *Data = static_cast<UINT8 *>(Buffer);
  std::vector<UINT64> Values;
  for (UINTN Index = 0; Index < Count; Index++) {
    // Starting from zero keeps the upper bytes clear when an element is narrower than 32 bits.
    UINT32 Value = 0;
    UINT32 At = Offset + static_cast<UINT32>(Index * Bytes);
    if (IsWrite) {
      std::memcpy(&Value, Data + Index * Bytes, Bytes);
      Device->Config->Write(At, Bytes, Value);
    } else {
      Value = Device->Config->Read(At, Bytes);
      std::memcpy(Data + Index * Bytes, &Value, Bytes);
    }
    Values.push_back(Value);
  }
  return Call.Finish(EFI_SUCCESS, Values);
}

EFI_STATUS EFIAPI PciRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                          UINTN Count, VOID *Buffer) {
  return ConfigAccess("Pci.Read", This, Width, Offset, Count, Buffer, false);
}

EFI_STATUS EFIAPI PciWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                           UINT32 Offset, UINTN Count, VOID *Buffer) {
  return ConfigAccess("Pci.Write", This, Width, Offset, Count, Buffer, true);
}

EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                              UINTN *Function) {
  Machine &M = Machine::Current();
  CallLog::Scope Call = M.Calls.Begin("PciIo.GetLocation", {Bits(This)});
  PciIoDevice *Instance = DeviceOf(This);
  if (Instance == nullptr) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  // Counted before the output pointers are checked, so a planned failure takes precedence over a
  // null argument.
  std::optional<EFI_STATUS> Own = Instance->NextCall("GetLocation");
  if (auto Injected = Call.Injected() ? Call.Injected() : Own) {
    return Call.Finish(*Injected);
  }
  if (Segment == nullptr || Bus == nullptr || Device == nullptr || Function == nullptr) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  const PciLocation &Where = Instance->Location;
  *Segment = Where.Segment;
  *Bus = Where.Bus;
  *Device = Where.Device;
  *Function = Where.Function;
  return Call.Finish(EFI_SUCCESS, {Where.Segment, Where.Bus, Where.Device, Where.Function});
}

} // namespace

std::shared_ptr<PciConfigSpace> PciConfigSpace::Make(UINT16 VendorId, UINT16 DeviceId,
                                                     UINT8 BaseClass, UINT8 SubClass,
                                                     UINT8 ProgIf) {
  auto Config = std::make_shared<PciConfigSpace>();
  // Poke bypasses the write log, so a new space starts with no recorded writes.
  Config->Poke(0x00, 2, VendorId);
  Config->Poke(0x02, 2, DeviceId);
  Config->Poke(0x09, 1, ProgIf);
  Config->Poke(0x0A, 1, SubClass);
  Config->Poke(0x0B, 1, BaseClass);
  return Config;
}

UINT32 PciConfigSpace::Read(UINT32 Offset, UINT8 Width) const {
  UINT32 Value = 0;
  // Testing Offset first keeps kSize - Offset from wrapping around. A read that does not fit
  // returns 0.
  if (Offset < kSize && Width <= kSize - Offset) {
    std::memcpy(&Value, &Bytes_[Offset], Width);
  }
  return Value;
}

void PciConfigSpace::Poke(UINT32 Offset, UINT8 Width, UINT32 Value) {
  // Read-only flags are not consulted here, so this can change bytes that Write leaves alone.
  if (Offset < kSize && Width <= kSize - Offset) {
    std::memcpy(&Bytes_[Offset], &Value, Width);
  }
}

void PciConfigSpace::Write(UINT32 Offset, UINT8 Width, UINT32 Value) {
  // Logged before any check, so writes that are out of range or hit read-only bytes appear as
  // well.
  Writes_.push_back({Offset, Width, Value});
  if (Offset >= kSize || Width > kSize - Offset) {
    return;
  }
  for (UINT32 Index = 0; Index < Width; Index++) {
    // Protection works byte by byte. Writing 0xAABBCCDD at 0x10 with only 0x10 read-only still
    // stores CC, BB and AA at 0x11 to 0x13.
    if (!ReadOnly_[Offset + Index]) {
      Bytes_[Offset + Index] = static_cast<UINT8>(Value >> (8 * Index));
    }
  }
}

bool PciConfigSpace::Writable(UINT32 Offset, UINT8 Width) const {
  if (Offset >= kSize || Width > kSize - Offset) {
    return false;
  }
  for (UINT32 Index = 0; Index < Width; Index++) {
    // One read-only byte is enough to answer false, although Write would still change the others.
    if (ReadOnly_[Offset + Index]) {
      return false;
    }
  }
  return true;
}

void PciConfigSpace::MakeReadOnly(UINT32 Offset, UINT32 Length) {
  // The distance from Offset is compared because Offset + Length could wrap. A range running past
  // the end is cut off at kSize.
  for (UINT32 At = Offset; At < kSize && At - Offset < Length; At++) {
    ReadOnly_[At] = true;
  }
}

void PciBus::Attach(UINTN Bus, UINTN Device, UINTN Function,
                    std::shared_ptr<PciConfigSpace> Config) {
  // Attaching at an occupied location replaces the earlier configuration space.
  Functions_[{Bus, Device, Function}] = std::move(Config);
}

PciConfigSpace *PciBus::Find(UINTN Bus, UINTN Device, UINTN Function) const {
  auto Found = Functions_.find({Bus, Device, Function});
  return Found == Functions_.end() ? nullptr : Found->second.get();
}

PciIoDevice::PciIoDevice(const PciLocation &Where, std::shared_ptr<PciConfigSpace> Space)
    : Location(Where), Config(std::move(Space)) {
  // These functions receive only the protocol pointer and find the device again by the address of
  // this Protocol member.
  Protocol.Pci.Read = PciRead;
  Protocol.Pci.Write = PciWrite;
  Protocol.GetLocation = GetLocation;
}

void PciIoDevice::FailMember(const std::string &Member, unsigned Nth, EFI_STATUS Status) {
  // Nth counts from 1, separately for each member name such as "Pci.Read". Several failures may be
  // planned for one member.
  Failures_.emplace(Member, std::make_pair(Nth, Status));
}

std::optional<EFI_STATUS> PciIoDevice::NextCall(const std::string &Member) {
  // With a failure planned for call 2, the first call returns nothing, the second returns the
  // status and the third nothing again.
  unsigned Nth = ++Counts_[Member];
  auto [First, Last] = Failures_.equal_range(Member);
  for (auto It = First; It != Last; ++It) {
    if (It->second.first == Nth) {
      return It->second.second;
    }
  }
  return std::nullopt;
}

} // namespace sim
