// SPDX-License-Identifier: BSD-2-Clause
// Quorvel's start-up and arrival handler on whatever the hypervisor might hand over: an
// arbitrary fw_cfg directory and file contents, PCI devices of any identification, DMA on or
// off, a plain, SEV or SEV-ES guest, failed DMA transfers and failing platform services. The
// simulated machine stands in for a real one that punishes mistakes: a fault it records (a bad
// free, an unknown service), a page fault (memory touched that is not allocated) or a halt where
// the driver has no reason to stop is a finding. Quorvel follows no address that the input gives
// it: every byte it touches is in pages it allocated itself, so no page fault is excused.
#include "FuzzInput.h"
#include "Quorvel.h"
#include "QuorvelDriverState.h"
#include "QuorvelGlobals.h"
#include "sim/ByteStrings.h"
#include "sim/Machine.h"
#include "sim/PageFaultTrap.h"
#include "sim/QemuIgd.h"

#include <cstring>
#include <string>

namespace {

using fuzz::Reader;

[[noreturn]] void Finding(const std::string &What) {
  fuzz::Finding("quorvel_fuzz", What);
}

// Flags of the first input byte.
constexpr UINT8 kDma = 1 << 0;
constexpr UINT8 kSev = 1 << 1;
constexpr UINT8 kSevEs = 1 << 2;
constexpr UINT8 kNoIoMmu = 1 << 3;
constexpr UINT8 kSlowDevice = 1 << 4;
constexpr UINT8 kNoDevice = 1 << 5;
// Sizes in directory entries reach 1 MiB, or with this flag any 32-bit value too large for the
// simulated machine's memory (failed allocations, arithmetic near 4 GiB). Every path of the
// driver that depends on a size (page counts, remainders, the stolen memory's alignment,
// failed allocations) is reached so; a size in between only moves more bytes through fw_cfg
// (one port read per byte in an SEV guest: hundreds of MiB took tens of seconds per input).
constexpr UINT8 kHugeSizes = 1 << 6;
constexpr UINT64 kOrdinarySizeLimit = 1 << 20;

const char *const kServices[] = {"AllocatePages",
                                 "FreePages",
                                 "LocateProtocol",
                                 "CreateEvent",
                                 "RegisterProtocolNotify",
                                 "SignalEvent",
                                 "IoMmu.AllocateBuffer",
                                 "IoMmu.Map",
                                 "IoMmu.Unmap",
                                 "IoMmu.FreeBuffer"};

// A size that the simulated memory could hold but that is above 1 MiB, cut to at most 1 MiB.
UINT64 OrdinarySize(UINT64 Size) {
  if (Size <= kOrdinarySizeLimit || Size > sim::PhysicalMemory::kSize) {
    return Size;
  }
  return Size % (kOrdinarySizeLimit + 1);
}

UINT64 DirectorySize(Reader &In, UINT8 Flags) {
  return OrdinarySize((Flags & kHugeSizes) != 0 ? In.Number(4) : In.Number(3));
}

// The directory: entries whose names are the two the driver seeks, another, or 56 raw bytes.
void BuildDirectory(sim::Machine &M, Reader &In, UINT8 Flags) {
  const unsigned Count = In.Byte() % 8;
  std::vector<UINT8> Directory;
  sim::AppendBigEndian(Directory, Count, 4);
  for (unsigned Entry = 0; Entry < Count; Entry++) {
    const UINT8 Kind = In.Byte();
    const UINT64 Size = DirectorySize(In, Flags);
    const UINT16 Key = static_cast<UINT16>(In.Number(2));
    sim::AppendBigEndian(Directory, Size, 4);
    sim::AppendBigEndian(Directory, Key, 2);
    sim::AppendBigEndian(Directory, 0, 2);
    UINT8 Name[56] = {};
    static const char *const kNames[] = {"etc/igd-opregion", "etc/igd-bdsm-size", "etc/other"};
    if (Kind % 4 < 3) {
      std::memcpy(Name, kNames[Kind % 4], std::strlen(kNames[Kind % 4]));
    } else {
      std::vector<UINT8> Raw = In.Bytes(sizeof(Name));
      if (!Raw.empty()) {
        std::memcpy(Name, Raw.data(), Raw.size());
      }
    }
    Directory.insert(Directory.end(), Name, Name + sizeof(Name));
  }
  M.FwCfg.SetRawDirectory(Directory);
}

// A directory that an item replaces may claim any count. Counts above what selector keys allow
// are kept, and refused by the driver unread; a possible count above 64 is cut to below 64, as
// it only makes the lookup read more entries of the same kind, four transfers each (thousands
// of them took most of a second per input and starved the run).
constexpr UINT32 kMaxDirectoryEntries = 0x4000 - 0x20;
constexpr UINT32 kOrdinaryDirectoryEntries = 64;

void CutDirectoryCount(std::vector<UINT8> &Bytes) {
  // The device reads 0 past an item's end, so a shorter item's count ends in zeros: 00 00 19
  // counts 0x1900 entries, which the cut must see too (each entry took dozens of logged
  // service calls in an SEV guest, tens of MB for one input).
  if (Bytes.size() < 4) {
    Bytes.resize(4, 0);
  }
  const UINT64 Count = ReadBigEndian(Bytes.data(), 4);
  if (Count > kOrdinaryDirectoryEntries && Count <= kMaxDirectoryEntries) {
    WriteBigEndian(Bytes.data(), Count % kOrdinaryDirectoryEntries, 4);
  }
}

// An item of 8 bytes may be the stolen-memory size, which the driver allocates and zeroes:
// each page of the simulated memory it touches stays resident until the machine goes, so a
// size of hundreds of MiB lifted the run's peak memory by as much, input after input, on top
// of what the sanitizer holds. Such a size is cut to at most 1 MiB like the directory's sizes;
// sizes beyond the memory, which fail the allocation, stay.
void CutStolenSize(std::vector<UINT8> &Bytes) {
  if (Bytes.size() != 8) {
    return;
  }
  UINT64 Size = 0;
  std::memcpy(&Size, Bytes.data(), sizeof(Size));
  Size = OrdinarySize(Size);
  std::memcpy(Bytes.data(), &Size, sizeof(Size));
}

void AddItems(sim::Machine &M, Reader &In) {
  const unsigned Count = In.Byte() % 4;
  for (unsigned Item = 0; Item < Count; Item++) {
    const UINT16 Key = static_cast<UINT16>(In.Number(2));
    std::vector<UINT8> Bytes = In.Bytes(In.Number(2));
    if (Key == sim::FwCfgDevice::kFileDirKey) {
      CutDirectoryCount(Bytes);
    }
    CutStolenSize(Bytes);
    M.FwCfg.SetItem(Key, Bytes);
  }
}

// Device IDs follow all the devices' other bytes, each as its difference from a generation 9
// ID: an input that ends before them plays the devices it played before device IDs counted.
constexpr UINT16 kDeviceIdBase = 0x3E92;

void AddDevices(sim::Machine &M, Reader &In) {
  struct {
    UINT16 Vendor;
    UINT8 Class, SubClass, ProgIf, Where;
  } Devices[3];
  const unsigned Count = In.Byte() % 4;
  for (unsigned Device = 0; Device < Count; Device++) {
    Devices[Device].Vendor = static_cast<UINT16>(In.Number(2));
    Devices[Device].Class = In.Byte();
    Devices[Device].SubClass = In.Byte();
    Devices[Device].ProgIf = In.Byte();
    Devices[Device].Where = In.Byte();
  }
  for (unsigned Device = 0; Device < Count; Device++) {
    const auto &One = Devices[Device];
    const UINT16 DeviceId = static_cast<UINT16>(In.Number(2) ^ kDeviceIdBase);
    sim::PciLocation Location{static_cast<UINTN>(One.Where >> 6), static_cast<UINTN>(One.Where & 3),
                              static_cast<UINTN>((One.Where >> 2) & 7),
                              static_cast<UINTN>((One.Where >> 5) & 1)};
    M.AddPciIo(Location, sim::PciConfigSpace::Make(One.Vendor, DeviceId, One.Class, One.SubClass,
                                                   One.ProgIf));
  }
}

// An Intel display controller of class 0x030000 or 0x038000, whatever its device ID.
bool ServedByQuorvel(const sim::PciConfigSpace &Config) {
  const UINT32 ClassCode = Config.Read(0x08, 4) >> 8;
  return Config.Read(0x00, 2) == 0x8086 && (ClassCode == 0x030000 || ClassCode == 0x038000);
}

// Only a device Quorvel serves is written to; its stolen-memory base goes to the register QEMU
// emulates for its generation (QEMU's rules, as the simulated machine models them): 0x5C for
// generations 6 to 9, the two halves at 0xC0 and 0xC4 for all others, the high one 0.
void CheckRegisters(const sim::PciIoDevice &Device) {
  const sim::PciConfigSpace &Config = *Device.Config;
  if (!Config.Writes().empty() && !ServedByQuorvel(Config)) {
    Finding("a device Quorvel does not serve was written to");
  }
  const unsigned Generation = sim::QemuIgdGeneration(static_cast<UINT16>(Config.Read(0x02, 2)));
  const bool Legacy = Generation >= 6 && Generation <= 9;
  for (const auto &Write : Config.Writes()) {
    if ((Write.Offset == 0x5C && !Legacy) || ((Write.Offset & ~4u) == 0xC0 && Legacy)) {
      Finding("the stolen-memory base went to the other generation's register");
    }
    if (Write.Offset == 0xC4 && Write.Value != 0) {
      Finding("the high half of a base below 4 GiB is not 0");
    }
  }
}

// Every line is Quorvel's, whole and CR LF ended, and no longer than its buffer.
void CheckSerialLines(const std::string &Text) {
  for (size_t Start = 0; Start < Text.size();) {
    const size_t End = Text.find("\r\n", Start);
    if (End == std::string::npos || End + 2 - Start > 160 ||
        Text.compare(Start, 15, "brivok Quorvel ") != 0) {
      Finding("a serial line that is not one of Quorvel's: " + Text.substr(Start, 80));
    }
    Start = End + 2;
  }
}

bool IoMmuCallFailed(const sim::Machine &M) {
  for (const auto &Call : M.Calls.All()) {
    if (Call.Service.starts_with("IoMmu.") && Call.Finished && EfiError(Call.Status)) {
      return true;
    }
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8 *Data, size_t Size) {
  static sim::PageFaultTrap Trap;
  Trap.Clear();
  Reader In(Data, Size);
  quorvel_test::ResetDriverState();
  sim::Machine M;
  const UINT8 Flags = In.Byte();
  const UINT8 FailedTransfer = In.Byte();
  const UINT8 FailedService = In.Byte();
  const UINT8 FailedNth = In.Byte() % 8;

  M.FwCfg.SetPresent((Flags & kNoDevice) == 0);
  if ((Flags & kDma) != 0) {
    M.FwCfg.SetFeatures(sim::FwCfgDevice::kFeatureTraditional | sim::FwCfgDevice::kFeatureDma);
  }
  const bool Sev = (Flags & (kSev | kSevEs)) != 0;
  if (Sev) {
    (Flags & kSevEs) != 0 ? M.Cpu.MakeSevEsGuest() : M.Cpu.MakeSevGuest();
    if ((Flags & kNoIoMmu) == 0) {
      M.Iommu.Install(M.Firmware);
    }
  }
  if ((Flags & kSlowDevice) != 0) {
    M.FwCfg.SetCompletionDelay(2);
  }
  if (FailedTransfer != 0) {
    M.FwCfg.FailTransfer(FailedTransfer % 16);
  }
  const char *Service = nullptr;
  if (FailedNth != 0) {
    Service = kServices[FailedService % std::size(kServices)];
    M.Calls.FailNth(Service, FailedNth, EncodeError(FailedService));
  }
  BuildDirectory(M, In, Flags);
  AddItems(M, In);
  AddDevices(M, In);

  // Some devices are there when the driver starts, the others arrive afterwards.
  std::deque<sim::PciIoDevice> &Devices = M.PciIoDevices();
  const size_t Early = Devices.size() / 2;
  for (size_t Index = 0; Index < Early; Index++) {
    M.InstallPciIo(Devices[Index]);
  }
  EFI_HANDLE Image = M.Firmware.NewImageHandle();
  EFI_STATUS Status = 0;
  bool Finished = M.Run([&] { Status = QuorvelEntryPoint(Image, &M.Firmware.SystemTable); });
  if (Finished && !EfiError(Status)) {
    Finished = M.Run([&] {
      for (size_t Index = Early; Index < Devices.size(); Index++) {
        M.InstallPciIo(Devices[Index]);
      }
    });
  }

  if (!M.Faults().empty()) {
    Finding("machine fault: " + M.Faults().front());
  }
  // The driver stops only in an SEV guest with DMA, when the IOMMU protocol is missing or one
  // of its operations fails: as injected, or on its own when memory has run out.
  const bool IoMmuTrouble = (Flags & kNoIoMmu) != 0 ||
                            (Service != nullptr && (std::strncmp(Service, "IoMmu.", 6) == 0 ||
                                                    std::strcmp(Service, "LocateProtocol") == 0)) ||
                            IoMmuCallFailed(M);
  if (Trap.Faulted()) {
    Finding("driver touched memory it does not own: " + M.HaltReason());
  }
  // DeadStop is a spin that nothing ends, by design. Whether the device offers DMA is what the
  // probe read from it: an input may replace the identification item that says so.
  const bool DeadStop = M.HaltReason().starts_with("spin loop");
  if (!Finished && !(Sev && mFwCfgDmaPresent && IoMmuTrouble && DeadStop)) {
    Finding("halt without cause: " + M.HaltReason());
  }
  for (const sim::PciIoDevice &Device : Devices) {
    CheckRegisters(Device);
  }
  CheckSerialLines(M.Uart.Text());
  // Whatever the driver leaves allocated, a register points at.
  if (Finished) {
    for (const auto &Range : M.Memory.Allocations()) {
      bool PointedAt = false;
      for (const sim::PciIoDevice &Device : Devices) {
        for (const auto &Write : Device.Config->Writes()) {
          PointedAt = PointedAt || (Write.Value >= Range.Start && Write.Value < Range.End());
        }
      }
      if (!PointedAt) {
        Finding("memory left allocated that no register points at");
      }
    }
  }
  return 0;
}
