// SPDX-License-Identifier: BSD-2-Clause
// The test application's own logic, natively: a fault here would make every QEMU scenario
// pass or fail for the wrong reason. The firmware is a table of descriptors behind just the
// boot services the code calls.
#include "DriverCalls.h"
#include "Expectations.h"
#include "FirmwareFootprint.h"
#include "KernelCommandLine.h"
#include "MemoryMap.h"
#include "NativeConsole.h"
#include "OpRegionVbt.h"
#include "PeFixture.h"
#include "Placements.h"
#include "PlayedDevices.h"
#include "PlayedPciDevice.h"
#include "RomSlots.h"
#include "fixtures/OpRegionBuilder.h"
#include "rom/OptionRom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// OVMF's descriptors are 48 bytes, longer than the record: the walk must use the stride the
// firmware reports.
constexpr UINTN kStride = 48;

// The state behind the fake boot services: the map that GetMemoryMap reports, and counts of pool
// calls, by which a test sees that the code under test gave back every buffer it took.
struct FakeMap {
  std::vector<EFI_MEMORY_DESCRIPTOR> Descriptors;
  UINTN Frees = 0;
  UINTN Allocations = 0;
};
// Boot services are plain function pointers without a context argument, so the fakes find their
// map here. It points at a local of the running test, so a test sets it before the first call
// through the services.
FakeMap *gMap;

// Follows the firmware's two-step protocol: a buffer that is too small gets the needed size and an
// error, and Map is not touched, so a first call may pass size 0 and a null Map.
EFI_STATUS EFIAPI FakeGetMemoryMap(UINTN *Size, EFI_MEMORY_DESCRIPTOR *Map, UINTN *Key,
                                   UINTN *DescriptorSize, UINT32 *Version) {
  UINTN Needed = gMap->Descriptors.size() * kStride;
  if (*Size < Needed) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *Bytes = reinterpret_cast<UINT8 *>(Map);
  // Garbage goes over the whole buffer the caller offered, before *Size shrinks to what is used.
  // The bytes between the end of a record and the next 48-byte stride stay 0xEE, so a walk that
  // steps by sizeof(EFI_MEMORY_DESCRIPTOR) reads nonsense instead of zeros that might pass.
  std::memset(Bytes, 0xEE, *Size);
  for (size_t Index = 0; Index < gMap->Descriptors.size(); Index++) {
    std::memcpy(Bytes + Index * kStride, &gMap->Descriptors[Index], sizeof(EFI_MEMORY_DESCRIPTOR));
  }
  *Size = Needed;
  *Key = 1;
  *DescriptorSize = kStride;
  *Version = 1;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  // Counted here and in FakeFreePool, so that the tests can compare the two totals at their end.
  gMap->Allocations++;
  *Buffer = std::malloc(Size);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI FakeFreePool(VOID *Buffer) {
  gMap->Frees++;
  std::free(Buffer);
  return EFI_SUCCESS;
}

// Services not set here stay null, so a call to any other boot service crashes the test instead of
// passing unnoticed.
EFI_BOOT_SERVICES MakeBootServices() {
  EFI_BOOT_SERVICES Services = {};
  Services.GetMemoryMap = FakeGetMemoryMap;
  Services.AllocatePool = FakeAllocatePool;
  Services.FreePool = FakeFreePool;
  return Services;
}

constexpr UINT64 kPage = 4096;

TEST(AppMemoryMap, TypeOfARangeIsTheTypeOfEveryDescriptorItTouches) {
  FakeMap Map;
  // 0x100000: 16 pages NVS, then 16 pages NVS (the firmware's own and a new allocation side
  // by side), then 16 reserved; a gap follows at 0x130000.
  Map.Descriptors = {{EfiConventionalMemory, 0, 0, 0x100, 0},
                     {EfiACPIMemoryNVS, 0x100000, 0, 16, 0},
                     {EfiACPIMemoryNVS, 0x110000, 0, 16, 0},
                     {EfiReservedMemoryType, 0x120000, 0, 16, 0}};
  gMap = &Map;
  EFI_BOOT_SERVICES Services = MakeBootServices();
  struct Case {
    const char *Name;
    UINT64 Start, Length;
    EFI_MEMORY_TYPE Expected;
  };
  // The ranges sit on the edges of the map above. 0x10F000 plus two pages ends at 0x111000, one
  // page on either side of the border at 0x110000, and both sides are NVS. 0x11F000 plus two pages
  // ends at 0x121000, one page into the reserved descriptor, so no single type fits. 0x12F000 plus
  // two pages ends one page after the map's last byte.
  const Case Cases[] = {
      {"inside a larger NVS range", 0x104000, 3 * kPage, EfiACPIMemoryNVS},
      {"across two NVS descriptors", 0x10F000, 2 * kPage, EfiACPIMemoryNVS},
      {"exactly one descriptor", 0x120000, 16 * kPage, EfiReservedMemoryType},
      {"NVS running into reserved", 0x11F000, 2 * kPage, e2e::MEMORY_TYPE_UNKNOWN},
      {"running past the map's end", 0x12F000, 2 * kPage, e2e::MEMORY_TYPE_UNKNOWN},
      {"outside every descriptor", 0x200000, kPage, e2e::MEMORY_TYPE_UNKNOWN},
      {"an empty range", 0x104000, 0, e2e::MEMORY_TYPE_UNKNOWN},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(e2e::MemoryTypeOfRange(&Services, C.Start, C.Length), C.Expected) << C.Name;
  }
  // Holds over all the cases together, those that end in MEMORY_TYPE_UNKNOWN included: an early
  // return must free the map's buffer as well.
  EXPECT_EQ(Map.Frees, Map.Allocations);
}

TEST(AppMemoryMap, RangeForTheControlAvoidsEveryCopy) {
  FakeMap Map;
  // Two NVS descriptors: 2 pages (too small for 3) and 16 pages at 0x110000.
  Map.Descriptors = {{EfiACPIMemoryNVS, 0x100000, 0, 2, 0},
                     {EfiReservedMemoryType, 0x102000, 0, 14, 0},
                     {EfiACPIMemoryNVS, 0x110000, 0, 16, 0}};
  gMap = &Map;
  EFI_BOOT_SERVICES Services = MakeBootServices();
  const UINT64 Bytes = 3 * kPage;
  struct Case {
    const char *Name;
    std::vector<UINT64> Copies;
    UINT64 Expected;
  };
  // A copy is as long as the range sought, 3 pages. The large descriptor runs from 0x110000 to
  // 0x120000, so the last place for 3 pages is 13 pages in, at 0x11D000. A copy at 0x10E000 ends
  // at 0x111000 and still covers the descriptor's first page. In the last case the pages from
  // 0x114000 to 0x11D000 are free, yet 0 is expected: only the two ends of a descriptor count as
  // candidates.
  const Case Cases[] = {
      {"no copy: the first descriptor large enough", {}, 0x110000},
      {"a copy at its start: its end", {0x110000}, 0x110000 + 13 * kPage},
      {"a copy overlapping its start by one page", {0x10E000}, 0x110000 + 13 * kPage},
      {"copies at both ends: none", {0x111000, 0x11D000}, 0},
  };
  for (const Case &C : Cases) {
    // With no copies, data() may be null while the count is 0, so the function must not read the
    // array then.
    EXPECT_EQ(
        e2e::FindRangeOfType(&Services, EfiACPIMemoryNVS, Bytes, C.Copies.data(), C.Copies.size()),
        C.Expected)
        << C.Name;
  }
  EXPECT_EQ(Map.Frees, Map.Allocations);
}

// The result points into Storage and copies nothing, so the string must outlive it and must not
// change while it is in use.
e2e::FILE_BYTES Text(std::string &Storage) {
  return {reinterpret_cast<UINT8 *>(Storage.data()), Storage.size()};
}

TEST(AppExpectations, ReadsTheRunnersFile) {
  // One input covers several line endings: CR LF, a blank line, and a last line with no newline at
  // all. The status values carry the error bit 63, so 0x8000000000000018 is error 0x18,
  // EFI_PROTOCOL_ERROR.
  std::string File = "drivers rom\r\nquorvel 0x8000000000000018\n\ngetvbtdata 0x8000000000000003\n"
                     "linux control";
  e2e::EXPECTATIONS Expected = {};
  ASSERT_TRUE(e2e::ParseExpectations(Text(File), &Expected));
  EXPECT_EQ(Expected.Drivers, e2e::DRIVERS_ROM);
  EXPECT_EQ(Expected.QuorvelStatus, EFI_PROTOCOL_ERROR);
  EXPECT_EQ(Expected.GetVbtDataStatus, EFI_UNSUPPORTED);
  EXPECT_EQ(Expected.IgdDeviceId, 0x3E92u) << "a generation 9 IGD unless the runner says so";
  EXPECT_EQ(Expected.IgdClassCode, 0x030000u);
  EXPECT_EQ(Expected.BdsmRegister, 0x5Cu);
  EXPECT_EQ(Expected.Repetitions, 51u) << "bench/run's samples per series unless told";
  EXPECT_EQ(Expected.Linux, e2e::LINUX_CONTROL);
}

TEST(AppExpectations, ReadsTheIgdItIsToPlayAndTheSamplesToTake) {
  std::string File = "igd-device 0x64A0\nigd-class 0x038000\nbdsm-register 0xC0\nrepetitions 0x5\n";
  e2e::EXPECTATIONS Expected = {};
  ASSERT_TRUE(e2e::ParseExpectations(Text(File), &Expected));
  EXPECT_EQ(Expected.Repetitions, 5u);
  EXPECT_EQ(Expected.IgdDeviceId, 0x64A0u);
  EXPECT_EQ(Expected.IgdClassCode, 0x038000u);
  EXPECT_EQ(Expected.BdsmRegister, 0xC0u);
}

TEST(AppExpectations, ReadsTheSecureBootLinesInOrder) {
  std::string File = "secureboot on\nrefuse Quorvel-unsigned.efi\nrefuse Vantrel-padded.efi\n"
                     "rom-device 0x5\nrom-slot verify\nrom-slot refuse\nrom-slot verify\n";
  e2e::EXPECTATIONS Expected = {};
  ASSERT_TRUE(e2e::ParseExpectations(Text(File), &Expected));
  EXPECT_TRUE(Expected.SecureBoot);
  ASSERT_EQ(Expected.RefusedCount, 2u);
  // The name is compared by its length, since the text comes from the middle of a file where a
  // newline follows it and not a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Expected.Refused[1].Text),
                        Expected.Refused[1].Length),
            "Vantrel-padded.efi");
  EXPECT_EQ(Expected.RomDevice, 5u);
  ASSERT_EQ(Expected.RomSlotCount, 3u);
  // The verify, refuse, verify pattern shows that each line lands in its own slot, in file order:
  // a parser that kept one flag for all the slots would fail on the middle one.
  EXPECT_TRUE(Expected.RomSlotVerifies[0]);
  EXPECT_FALSE(Expected.RomSlotVerifies[1]);
  EXPECT_TRUE(Expected.RomSlotVerifies[2]);
}

TEST(AppExpectations, ReadsTheStandInAndTheClientsLines) {
  std::string File = "vbt-standin on\nwatch-rom on\nconnect-igd 0x800000000000000E\n"
                     "vantrel absent\n";
  e2e::EXPECTATIONS Expected = {};
  ASSERT_TRUE(e2e::ParseExpectations(Text(File), &Expected));
  EXPECT_TRUE(Expected.VbtStandIn);
  EXPECT_TRUE(Expected.WatchRom);
  EXPECT_TRUE(Expected.ConnectIgd);
  EXPECT_EQ(Expected.ConnectStatus, EFI_NOT_FOUND);
  EXPECT_TRUE(Expected.VantrelAbsent);
  // igd-rom try's machine only reports what ConnectController answers.
  std::string Try = "connect-igd any\nvantrel present\nvbt-standin off\n";
  e2e::EXPECTATIONS Tried = {};
  ASSERT_TRUE(e2e::ParseExpectations(Text(Try), &Tried));
  EXPECT_EQ(Tried.ConnectStatus, e2e::CONNECT_STATUS_ANY);
  EXPECT_FALSE(Tried.VantrelAbsent);
  EXPECT_FALSE(Tried.VbtStandIn);
}

TEST(AppExpectations, RefusesWhatItDoesNotUnderstand) {
  // A silently ignored line could turn a scenario's expectation into the default.
  std::string NineRefusals;
  std::string NineSlots;
  for (int Index = 0; Index < 9; Index++) {
    NineRefusals += "refuse a.efi\n";
    NineSlots += "rom-slot verify\n";
  }
  for (std::string File : std::vector<std::string>{"quorvel 18",
                                                   "quorvel 0x",
                                                   "quorvel 0x12345678901234567",
                                                   "drivers all",
                                                   "getvbtdat 0x0",
                                                   "quorvel 0x1g",
                                                   "secureboot yes",
                                                   "refuse",
                                                   "rom-slot maybe",
                                                   "rom-device 0x20",
                                                   "igd-device 0x10000",
                                                   "igd-class 0x1000000",
                                                   "bdsm-register 0x5D",
                                                   "bdsm-register 0xC4",
                                                   "repetitions 0x0",
                                                   "repetitions 0x10000",
                                                   NineRefusals,
                                                   NineSlots,
                                                   "linux yes",
                                                   "vbt-standin yes",
                                                   "watch-rom",
                                                   "connect-igd some",
                                                   "vantrel gone",
                                                   "linux"}) {
    e2e::EXPECTATIONS Expected = {};
    EXPECT_FALSE(e2e::ParseExpectations(Text(File), &Expected)) << File;
  }
}

// A refused image may leave nothing; the firmware's own pool may take free pages meanwhile.
TEST(AppFootprint, OnlyPagesMovedBetweenFreeMemoryAndThePoolPass) {
  e2e::FIRMWARE_FOOTPRINT Before = {};
  Before.LoadedImages = 101;
  Before.Pages[EfiBootServicesData] = 9287;
  Before.Pages[EfiConventionalMemory] = 119166;
  Before.Pages[EfiBootServicesCode] = 800;
  struct Case {
    const char *Name;
    std::function<void(e2e::FIRMWARE_FOOTPRINT &)> Change;
    bool Same;
  };
  // Free memory and boot services data may trade pages as long as their sum stays the same: 9287 +
  // 119166 is 128453, and so is 9289 + 119164. A change in any other count, or a sum that grows,
  // means something was left behind.
  const Case Cases[] = {
      {"nothing", [](auto &) {}, true},
      {"two free pages into the pool",
       [](auto &F) { F.Pages[EfiBootServicesData] += 2, F.Pages[EfiConventionalMemory] -= 2; },
       true},
      {"an image's code pages",
       [](auto &F) { F.Pages[EfiBootServicesCode] += 2, F.Pages[EfiConventionalMemory] -= 2; },
       false},
      {"pool pages from nowhere", [](auto &F) { F.Pages[EfiBootServicesData] += 1; }, false},
      {"a reserved page", [](auto &F) { F.Pages[EfiReservedMemoryType] += 1; }, false},
      {"an OS type page", [](auto &F) { F.Pages[e2e::PAGE_COUNT_TYPES - 1] += 1; }, false},
      {"one more loaded image", [](auto &F) { F.LoadedImages++; }, false},
      {"the protocol installed", [](auto &F) { F.VantrelProtocol = TRUE; }, false},
  };
  for (const Case &C : Cases) {
    // Each case starts from a fresh copy of Before, so exactly one change separates the two
    // footprints.
    e2e::FIRMWARE_FOOTPRINT After = Before;
    C.Change(After);
    EXPECT_EQ(e2e::SameFootprint(Before, After), C.Same) << C.Name;
  }
}

// The slots firmware loads: from each EFI image's PE offset to the end of its initialized
// part. The packer's own reading of the same ROM is the reference.
class AppRomSlots : public ::testing::Test {
protected:
  // The three images differ in code size (0x100, 0x200 and 0x300 bytes) and in seed, so a slot
  // that describes the wrong image cannot match by chance.
  void SetUp() override {
    std::vector<rom::PackInput> Inputs;
    for (uint8_t Seed = 1; Seed <= 3; Seed++) {
      Inputs.push_back({"d", fixtures::MakePe({.CodeSize = 0x100u * Seed, .Seed = Seed})});
    }
    Rom = rom::Pack(Inputs, {}).Rom;
    ASSERT_FALSE(Rom.empty());
  }

  // The slots found point into Rom, so they are valid only until Rom is changed or resized.
  UINTN Find(e2e::ROM_SLOT *Slots, UINTN Max = e2e::MAX_ROM_SLOTS) {
    return e2e::FindEfiRomSlots(Rom.data(), Rom.size(), Slots, Max);
  }

  std::vector<uint8_t> Rom;
};

TEST_F(AppRomSlots, EachSlotRunsFromThePeImageToTheEndOfItsImage) {
  e2e::ROM_SLOT Slots[e2e::MAX_ROM_SLOTS];
  rom::RomListing Listing = rom::Read(Rom);
  ASSERT_EQ(Find(Slots), Listing.Images.size());
  for (size_t Index = 0; Index < Listing.Images.size(); Index++) {
    const rom::RomImage &Image = Listing.Images[Index];
    EXPECT_EQ(Slots[Index].ImageIndex, Index);
    EXPECT_EQ(Slots[Index].RomOffset, Image.Offset);
    EXPECT_EQ(Slots[Index].Bytes, Rom.data() + Image.PeOffset);
    // PeOffset counts from the start of the ROM, as Offset does. An image at 0x400 that is 0x400
    // long with its PE at 0x440 would give 0x800 - 0x440 = 0x3C0 bytes.
    EXPECT_EQ(Slots[Index].Size, Image.Offset + Image.Length() - Image.PeOffset);
    EXPECT_EQ(Slots[Index].Compression, 0);
  }
  // With room for two of the three slots, the result is what was stored, not what the ROM holds,
  // so a caller may loop up to it.
  EXPECT_EQ(Find(Slots, 2), 2u);
}

TEST_F(AppRomSlots, TheWalkStopsAtTheFirstImageItCannotTrust) {
  rom::RomListing Listing = rom::Read(Rom);
  const uint64_t Second = Listing.Images[1].Offset;
  struct Case {
    const char *Name;
    std::function<void(std::vector<uint8_t> &)> Damage;
    UINTN Slots;
  };
  // The offsets rely on the packer placing the PCIR structure at 0x1C of each image: 0x2C and 0x2D
  // are then its image length, and 0x1C + 0x15 its indicator, whose bit 7 marks the last image.
  // Byte 2 counts units of 512 bytes, so 0xFF claims 130560 bytes, more than the image has. Damage
  // to the second image leaves the first slot standing, and the third is not reached, since the
  // way to it leads through the second.
  const Case Cases[] = {
      {"second signature gone", [&](auto &R) { R[Second] = 0; }, 1},
      {"second PCIR gone", [&](auto &R) { R[Second + 0x1C] = 'X'; }, 1},
      {"second image length 0", [&](auto &R) { R[Second + 0x2C] = 0, R[Second + 0x2D] = 0; }, 1},
      {"second initialization size past its image", [&](auto &R) { R[Second + 2] = 0xFF; }, 1},
      {"second EFI signature wrong", [&](auto &R) { R[Second + 4] = 0xF2; }, 1},
      {"ROM cut inside the last image", [&](auto &R) { R.resize(R.size() - 1); }, 2},
      {"first flagged last", [&](auto &R) { R[0x1C + 0x15] = 0x80; }, 1},
  };
  for (const Case &C : Cases) {
    // Damage is done to a copy, so the cases do not add up.
    std::vector<uint8_t> Damaged = Rom;
    C.Damage(Damaged);
    e2e::ROM_SLOT Slots[e2e::MAX_ROM_SLOTS];
    EXPECT_EQ(e2e::FindEfiRomSlots(Damaged.data(), Damaged.size(), Slots, e2e::MAX_ROM_SLOTS),
              C.Slots)
        << C.Name;
  }
}

TEST_F(AppRomSlots, LegacyImagesAreSteppedOverAndCounted) {
  // The smallest legacy image: signature 55 AA, one unit of 512 bytes, and at 0x18 the pointer to
  // a PCIR structure that gives the same length and, by its zero byte, code type 0.
  std::vector<uint8_t> Legacy(512, 0);
  Legacy[0] = 0x55;
  Legacy[1] = 0xAA;
  Legacy[2] = 1;
  Legacy[0x18] = 0x1C;
  std::memcpy(&Legacy[0x1C], "PCIR", 4);
  Legacy[0x1C + 0x10] = 1; // one 512-byte unit, code type 0 (x86)
  Rom.insert(Rom.begin(), Legacy.begin(), Legacy.end());
  e2e::ROM_SLOT Slots[e2e::MAX_ROM_SLOTS];
  ASSERT_EQ(Find(Slots), 3u);
  // ImageIndex counts every image in the ROM while the slot array holds the EFI ones only, so the
  // first slot has index 1 and its offset moves by the 512 bytes put in front.
  EXPECT_EQ(Slots[0].ImageIndex, 1u);
  EXPECT_EQ(Slots[0].RomOffset, 512u);
}

TEST(AppPlayedDevice, ReadsItsIdentityAndLogsEveryWrite) {
  e2e::PLAYED_PCI_DEVICE Device;
  e2e::InitPlayedDevice(&Device, {"igd", 0x8086, 0x3E92, 0x03, 0x00, 0x00, 0, 0, 2, 0});
  EFI_PCI_IO_PROTOCOL *PciIo = &Device.PciIo;
  UINT16 Vendor = 0;
  ASSERT_EQ(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, 0, 1, &Vendor), EFI_SUCCESS);
  EXPECT_EQ(Vendor, 0x8086);
  UINT8 Class[3] = {};
  // Configuration bytes 9, 0xA and 0xB are the programming interface, the subclass and the base
  // class, so the base class comes last.
  ASSERT_EQ(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, 9, 3, Class), EFI_SUCCESS);
  EXPECT_EQ(Class[2], 0x03);

  UINT32 Asls = 0x1F7E7000;
  // The last dword that fits: 0xFC + 4 is 0x100, the end of the 256-byte space. At 0xFD the same
  // write would end one byte past it.
  EXPECT_EQ(PciIo->Pci.Write(PciIo, EfiPciIoWidthUint32, 0xFC, 1, &Asls), EFI_SUCCESS);
  // Past the end of configuration space: refused, and logged all the same.
  EXPECT_EQ(PciIo->Pci.Write(PciIo, EfiPciIoWidthUint32, 0xFD, 1, &Asls), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Device.WriteCount, 2u);
  EXPECT_EQ(Device.Writes[0].Offset, 0xFCu);
  EXPECT_EQ(Device.Writes[0].Value, Asls);
  EXPECT_EQ(Device.Writes[1].Offset, 0xFDu);
  UINT32 ReadBack = 0;
  ASSERT_EQ(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, 0xFC, 1, &ReadBack), EFI_SUCCESS);
  // Also shows that the refused write changed nothing: its bytes from 0xFD on would have turned
  // this dword into 0x7E700000.
  EXPECT_EQ(ReadBack, Asls);

  // Starting at 9 makes a value that GetLocation leaves unwritten visible, where a 0 would pass
  // for the answer.
  UINTN Segment = 9, Bus = 9, Dev = 9, Function = 9;
  ASSERT_EQ(PciIo->GetLocation(PciIo, &Segment, &Bus, &Dev, &Function), EFI_SUCCESS);
  EXPECT_EQ(Segment + Bus + Function, 0u);
  EXPECT_EQ(Dev, 2u);
}

// Keeps the low byte of each 16-bit character, which is enough for the ASCII text expected here,
// and checks on the way that a terminator follows the counted characters.
std::string Narrow(const e2e::KERNEL_COMMAND_LINE &Line) {
  std::string Text;
  for (UINTN Index = 0; Index < Line.Length; Index++) {
    Text += static_cast<char>(Line.Text[Index]);
  }
  EXPECT_EQ(Line.Text[Line.Length], u'\0');
  return Text;
}

TEST(AppHandOver, PlacementsComeFromTheRegisterWritesTheDevicesGot) {
  e2e::EXPECTATIONS Expected = {};
  // Neither this size nor the stolen memory's 0x100001 is a multiple of a page, so a size rounded
  // up anywhere on the way to the command line would show.
  UINT8 OpRegion[0x2345] = {};
  Expected.HasOpRegion = TRUE;
  Expected.OpRegion = {OpRegion, sizeof(OpRegion)};
  Expected.HasBdsmSize = TRUE;
  Expected.BdsmSize = 0x100001;
  // The IGD of a later generation takes its base at 0xC0, in two halves; a write elsewhere
  // names nothing.
  e2e::PLAYED_PCI_DEVICE Igd;
  e2e::InitPlayedDevice(&Igd, {"igd", 0x8086, 0x4680, 0x03, 0x00, 0x00, 0, 0, 2, 0});
  UINT32 Asls = 0x1F7E7000;
  UINT32 Bdsm[2] = {0x1DE00000, 0};
  UINT32 Command = 0x7;
  EFI_PCI_IO_PROTOCOL *PciIo = &Igd.PciIo;
  // The write elsewhere: the command register at 0x04 is logged like the others and must give no
  // placement. Two bytes are taken from the 32-bit variable, its low half on a little-endian
  // machine.
  PciIo->Pci.Write(PciIo, EfiPciIoWidthUint16, 0x04, 1, &Command);
  PciIo->Pci.Write(PciIo, EfiPciIoWidthUint32, 0xFC, 1, &Asls);
  // One call with a count of 2 covers 0xC0 and 0xC4, the low and the high half of the 64-bit base.
  PciIo->Pci.Write(PciIo, EfiPciIoWidthUint32, 0xC0, 2, Bdsm);
  e2e::PLAYED_PCI_DEVICE Bus1;
  e2e::InitPlayedDevice(&Bus1, {"bus 1", 0x8086, 0x56A0, 0x03, 0x00, 0x00, 0, 1, 0, 0});
  UINT32 Bus1Asls = 0x1F7E4000;
  Bus1.PciIo.Pci.Write(&Bus1.PciIo, EfiPciIoWidthUint32, 0xFC, 1, &Bus1Asls);

  e2e::PLACEMENTS Placed = {};
  // Both calls add to the same record, so their order is the order of the copies and of the
  // addresses after igd_asls=. The second device wrote no stolen-memory base and must leave the
  // one found for the IGD alone.
  e2e::AddPlacementsOf(Igd, Expected, &Placed);
  e2e::AddPlacementsOf(Bus1, Expected, &Placed);
  ASSERT_EQ(Placed.OpRegionCopyCount, 2u);
  EXPECT_EQ(Placed.OpRegionCopies[0], Asls);
  EXPECT_EQ(Placed.OpRegionCopies[1], Bus1Asls);
  EXPECT_EQ(Placed.OpRegionSize, 0x2345u);
  EXPECT_EQ(Placed.StolenBase, 0x1DE00000u);
  EXPECT_EQ(Placed.StolenSize, 0x100001u);

  e2e::KERNEL_COMMAND_LINE Line;
  e2e::BuildKernelCommandLine(Placed, &Line);
  EXPECT_FALSE(Line.Overflowed);
  EXPECT_EQ(Narrow(Line), "initrd=\\linux\\initrd.img console=ttyS0 quiet iomem=relaxed panic=-1 "
                          "cryptomgr.notests igd_asls=0x1f7e7000,0x1f7e4000 "
                          "igd_opregion_size=0x2345 igd_bdsm=0x1de00000 igd_stolen_size=0x100001");

  // Without the files nothing is taken from the same writes, and the line says nothing of them.
  e2e::EXPECTATIONS NoFiles = {};
  e2e::PLACEMENTS None = {};
  e2e::AddPlacementsOf(Igd, NoFiles, &None);
  EXPECT_EQ(None.OpRegionCopyCount, 0u);
  EXPECT_EQ(None.StolenBase, 0u);
  // Line still holds the longer text from before, so this also checks that building starts afresh
  // and ends the shorter line properly.
  e2e::BuildKernelCommandLine(None, &Line);
  EXPECT_EQ(Narrow(Line), "initrd=\\linux\\initrd.img console=ttyS0 quiet iomem=relaxed panic=-1 "
                          "cryptomgr.notests");
}

// The VBT the copy is held against is the one a graphics driver takes: the raw VBT of a 2.1
// OpRegion, else mailbox 4's; one whose size field passes its room or the file is none.
struct OpRegionVbtCase {
  const char *Name;
  std::vector<uint8_t> Region;
  bool Found;
  UINT64 Offset;
  UINT64 Size;
  UINT16 BdbVersion;
  bool Raw;
};

void PrintTo(const OpRegionVbtCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> Region, size_t Size) {
  Region.resize(Size);
  return Region;
}

std::vector<uint8_t> MailboxSizeField(uint16_t Size) {
  fixtures::OpRegionSpec Spec;
  Spec.MailboxVbt = fixtures::MakeVbt({});
  Spec.MailboxSizeField = Size;
  return fixtures::MakeOpRegion(Spec);
}

class AppOpRegionVbt : public testing::TestWithParam<OpRegionVbtCase> {};

TEST_P(AppOpRegionVbt, FindsTheVbtAGraphicsDriverTakes) {
  const OpRegionVbtCase &Case = GetParam();
  e2e::VBT_IN_FILE Vbt = {};
  std::vector<uint8_t> Region = Case.Region;
  bool Found = e2e::FindOpRegionVbt({Region.data(), Region.size()}, &Vbt);
  ASSERT_EQ(Found, Case.Found);
  if (!Found) {
    return;
  }
  EXPECT_EQ(Vbt.Bytes - Region.data(), static_cast<ptrdiff_t>(Case.Offset));
  EXPECT_EQ(Vbt.Size, Case.Size);
  EXPECT_EQ(Vbt.BdbVersion, Case.BdbVersion);
  EXPECT_EQ(Vbt.Raw != FALSE, Case.Raw);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AppOpRegionVbt,
    testing::Values(
        OpRegionVbtCase{"mailbox", fixtures::MakeMailboxOpRegion(0x1234, 240), true, 0x400, 0x1234,
                        240, false},
        OpRegionVbtCase{"raw after 8 KiB", fixtures::MakeRawOpRegion(0x2000, 0x2345, 251), true,
                        0x2000, 0x2345, 251, true},
        OpRegionVbtCase{"mailbox filled", MailboxSizeField(0x1800), true, 0x400, 0x1800, 228,
                        false},
        OpRegionVbtCase{"mailbox overflows", MailboxSizeField(0x1801), false, 0, 0, 0, false},
        OpRegionVbtCase{"raw VBT cut", Cut(fixtures::MakeRawOpRegion(0x2000, 0x2345), 0x4344),
                        false, 0, 0, 0, false},
        OpRegionVbtCase{"mailbox cut", Cut(fixtures::MakeMailboxOpRegion(), 0x1000), false, 0, 0, 0,
                        false}),
    [](const testing::TestParamInfo<OpRegionVbtCase> &Info) {
      std::string Name = Info.param.Name;
      std::replace(Name.begin(), Name.end(), ' ', '_');
      return Name;
    });

// The checksum byte is the one place the copy may differ; any other byte is found.
TEST(AppOpRegionVbtCopy, OnlyTheChecksumMayDiffer) {
  std::vector<uint8_t> Region = fixtures::MakeMailboxOpRegion(0x100);
  e2e::VBT_IN_FILE Vbt = {};
  ASSERT_TRUE(e2e::FindOpRegionVbt({Region.data(), Region.size()}, &Vbt));
  std::vector<uint8_t> Copy(Vbt.Bytes, Vbt.Bytes + Vbt.Size);
  EXPECT_NE(e2e::ByteSum(Copy.data(), Copy.size()), 0) << "the fixture's checksum is off";
  Copy[0x1A] = static_cast<uint8_t>(Copy[0x1A] - e2e::ByteSum(Copy.data(), Copy.size()));
  EXPECT_EQ(e2e::ByteSum(Copy.data(), Copy.size()), 0);
  EXPECT_EQ(e2e::FirstVbtDifference(Vbt, Copy.data()), 0x100u);
  Copy[0xFF] ^= 1;
  EXPECT_EQ(e2e::FirstVbtDifference(Vbt, Copy.data()), 0xFFu);
}

// The played IGD as a graphics driver meets it: attributes that follow the command register,
// BAR accesses that give back the last write, descriptors of its BARs, identity mappings, and
// one "call:" line per member called from a watched image.
struct AttributeCase {
  const char *Name;
  EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation;
  UINT64 Attributes;
  EFI_STATUS Status;
  UINT64 After;   // the attributes Get reads afterwards
  UINT16 Command; // the command register's decode bits afterwards
};

void PrintTo(const AttributeCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

constexpr UINT64 kDecodes =
    EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER;

class AppPlayedIgdAttributes : public testing::TestWithParam<AttributeCase> {};

// Each operation starts from I/O and memory decoding.
TEST_P(AppPlayedIgdAttributes, FollowTheOperation) {
  const AttributeCase &Case = GetParam();
  e2e::PLAYED_PCI_DEVICE Igd;
  e2e::PlayIgd(&Igd, e2e::EXPECTATIONS{});
  EFI_PCI_IO_PROTOCOL *PciIo = &Igd.PciIo;
  UINT64 Result = 0;
  ASSERT_EQ(PciIo->Attributes(PciIo, EfiPciIoAttributeOperationSet,
                              EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY, nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(PciIo->Attributes(PciIo, Case.Operation, Case.Attributes, &Result), Case.Status);
  ASSERT_EQ(PciIo->Attributes(PciIo, EfiPciIoAttributeOperationGet, 0, &Result), EFI_SUCCESS);
  EXPECT_EQ(Result, Case.After);
  EXPECT_EQ(Igd.Config[0x04] & 0x7, Case.Command);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, AppPlayedIgdAttributes,
    testing::Values(
        AttributeCase{"EnableBusMaster", EfiPciIoAttributeOperationEnable,
                      EFI_PCI_IO_ATTRIBUTE_BUS_MASTER, EFI_SUCCESS, kDecodes, 0x7},
        AttributeCase{"DisableMemory", EfiPciIoAttributeOperationDisable,
                      EFI_PCI_IO_ATTRIBUTE_MEMORY, EFI_SUCCESS, EFI_PCI_IO_ATTRIBUTE_IO, 0x1},
        AttributeCase{"SetVgaOnly", EfiPciIoAttributeOperationSet, EFI_PCI_IO_ATTRIBUTE_VGA_IO,
                      EFI_SUCCESS, EFI_PCI_IO_ATTRIBUTE_VGA_IO, 0x0},
        AttributeCase{"EnableUnsupportedRefused", EfiPciIoAttributeOperationEnable, 0x80,
                      EFI_UNSUPPORTED, EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY, 0x3},
        AttributeCase{"UnknownOperationRefused", 5, EFI_PCI_IO_ATTRIBUTE_IO, EFI_INVALID_PARAMETER,
                      EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY, 0x3}),
    [](const testing::TestParamInfo<AttributeCase> &Info) { return Info.param.Name; });

TEST(AppPlayedIgd, HeaderBarsAndDevicePathAreAnIgdsOnASecondRoot) {
  e2e::PLAYED_PCI_DEVICE Igd;
  e2e::PlayIgd(&Igd, e2e::EXPECTATIONS{});
  UINT8 Header[0x40] = {};
  ASSERT_EQ(Igd.PciIo.Pci.Read(&Igd.PciIo, EfiPciIoWidthUint32, 0, 0x10, Header), EFI_SUCCESS);
  EXPECT_EQ(Header[0] | Header[1] << 8, 0x8086);
  EXPECT_EQ(Header[2] | Header[3] << 8, 0x3E92);
  EXPECT_EQ(Header[0x0B], 0x03);
  EXPECT_EQ(Header[0x10] & 0x6, 0x4) << "BAR0 is a 64-bit memory BAR";
  EXPECT_EQ(Header[0x18] & 0xE, 0xC) << "BAR2 is a 64-bit prefetchable memory BAR";
  EXPECT_EQ(Header[0x20] & 0x1, 0x1) << "BAR4 is an I/O BAR";
  ASSERT_NE(Header[0x34], 0);
  EXPECT_EQ(Igd.Config[Header[0x34]], 0x09) << "the capability list starts with Intel's own";
  EXPECT_EQ(Igd.Config[0x50] | Igd.Config[0x51] << 8, 0x02C0);
  ASSERT_TRUE(Igd.HasDevicePath);
  EXPECT_EQ(+Igd.DevicePath.Root.UID, 1u); // packed fields: read by value
  EXPECT_EQ(Igd.DevicePath.Pci.Device, 2);
  EXPECT_EQ(Igd.DevicePath.End.Type, END_DEVICE_PATH_TYPE);
}

TEST(AppPlayedIgd, BarAccessesReadTheLastWriteAndStayInsideTheBar) {
  e2e::PLAYED_PCI_DEVICE Igd;
  e2e::PlayIgd(&Igd, e2e::EXPECTATIONS{});
  EFI_PCI_IO_PROTOCOL *PciIo = &Igd.PciIo;
  UINT32 Value = 0x12345678;
  UINT32 Read = 0xFFFFFFFF;
  ASSERT_EQ(PciIo->Mem.Read(PciIo, EfiPciIoWidthUint32, 0, 0x100, 1, &Read), EFI_SUCCESS);
  EXPECT_EQ(Read, 0u) << "never written";
  ASSERT_EQ(PciIo->Mem.Write(PciIo, EfiPciIoWidthUint32, 0, 0x100, 1, &Value), EFI_SUCCESS);
  ASSERT_EQ(PciIo->Mem.Read(PciIo, EfiPciIoWidthUint32, 0, 0x100, 1, &Read), EFI_SUCCESS);
  EXPECT_EQ(Read, Value);
  UINT8 Byte = 0x5A;
  ASSERT_EQ(PciIo->Io.Write(PciIo, EfiPciIoWidthUint8, 4, 0x3F, 1, &Byte), EFI_SUCCESS);
  ASSERT_EQ(PciIo->Io.Read(PciIo, EfiPciIoWidthUint8, 4, 0x3F, 1, &Read), EFI_SUCCESS);
  EXPECT_EQ(Read & 0xFF, 0x5Au);
  EXPECT_EQ(PciIo->Mem.Read(PciIo, EfiPciIoWidthUint32, 0, 0x100, 1, &Read), EFI_SUCCESS)
      << "the I/O write left memory alone";
  EXPECT_EQ(Read, Value);
  // Past the BAR's end, of the wrong kind, or no BAR at all.
  EXPECT_EQ(PciIo->Io.Read(PciIo, EfiPciIoWidthUint16, 4, 0x3F, 1, &Read), EFI_UNSUPPORTED);
  EXPECT_EQ(PciIo->Mem.Read(PciIo, EfiPciIoWidthUint8, 4, 0, 1, &Read), EFI_UNSUPPORTED);
  EXPECT_EQ(PciIo->Mem.Read(PciIo, EfiPciIoWidthUint8, 1, 0, 1, &Read), EFI_UNSUPPORTED);
  EXPECT_EQ(PciIo->Mem.Read(PciIo, EfiPciIoWidthUint32, 0, 0xFFFFFC, 2, &Read), EFI_UNSUPPORTED);
  // A fill writes one value to each place; a poll sees it.
  UINT32 Filled[4] = {};
  UINT32 Pattern = 0xA5;
  ASSERT_EQ(PciIo->Mem.Write(PciIo, EfiPciIoWidthFillUint32, 0, 0x200, 4, &Pattern), EFI_SUCCESS);
  ASSERT_EQ(PciIo->Mem.Read(PciIo, EfiPciIoWidthUint32, 0, 0x200, 4, Filled), EFI_SUCCESS);
  EXPECT_EQ(Filled[3], Pattern);
  UINT64 Polled = 0;
  EXPECT_EQ(PciIo->PollMem(PciIo, EfiPciIoWidthUint32, 0, 0x20C, 0xFF, 0xA5, 10, &Polled),
            EFI_SUCCESS);
  EXPECT_EQ(PciIo->PollMem(PciIo, EfiPciIoWidthUint32, 0, 0x20C, 0xFF, 0x01, 10, &Polled),
            EFI_TIMEOUT);
}

TEST(AppPlayedIgd, BarDescriptorsMapsAndTheCallLines) {
  FakeMap Map;
  gMap = &Map;
  EFI_BOOT_SERVICES Services = MakeBootServices();
  e2e::PLAYED_PCI_DEVICE Igd;
  e2e::PlayIgd(&Igd, e2e::EXPECTATIONS{});
  Igd.BootServices = &Services;
  EFI_PCI_IO_PROTOCOL *PciIo = &Igd.PciIo;
  TakeNativeConsole();
  // This test's own code stands for a driver's image.
  ASSERT_TRUE(e2e::WatchImage(0, ~0ULL));
  UINT64 Supports = 1;
  VOID *Resources = nullptr;
  ASSERT_EQ(PciIo->GetBarAttributes(PciIo, 0, &Supports, &Resources), EFI_SUCCESS);
  const auto *Bar = static_cast<const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(Resources);
  EXPECT_EQ(Bar->Desc, ACPI_QWORD_ADDRESS_SPACE_DESCRIPTOR);
  EXPECT_EQ(+Bar->Len, 0x2B); // packed fields: read by value
  EXPECT_EQ(Bar->ResType, ACPI_ADDRESS_SPACE_TYPE_MEM);
  EXPECT_EQ(+Bar->AddrLen, 16u << 20);
  EXPECT_EQ(Bar->AddrRangeMax - Bar->AddrRangeMin + 1, +Bar->AddrLen);
  EXPECT_EQ(reinterpret_cast<const UINT8 *>(Bar + 1)[0], ACPI_END_TAG_DESCRIPTOR);
  Services.FreePool(Resources);
  EXPECT_EQ(PciIo->GetBarAttributes(PciIo, 1, &Supports, &Resources), EFI_UNSUPPORTED);
  UINT8 Buffer[16];
  UINTN Bytes = sizeof(Buffer);
  EFI_PHYSICAL_ADDRESS Device = 0;
  VOID *Mapping = nullptr;
  ASSERT_EQ(PciIo->Map(PciIo, 0, Buffer, &Bytes, &Device, &Mapping), EFI_SUCCESS);
  EXPECT_EQ(Device, reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Buffer));
  EXPECT_EQ(Bytes, sizeof(Buffer));
  EXPECT_EQ(PciIo->Unmap(PciIo, Mapping), EFI_SUCCESS);
  EXPECT_EQ(
      TakeNativeConsole(), "call: image 0 PciIo.GetBarAttributes(BAR 0) = 0x0\n"
                           "call: image 0 PciIo.GetBarAttributes(BAR 1) = 0x8000000000000003\n"
                           "call: image 0 PciIo.Map(0x" +
                               [&] {
                                 char Text[20];
                                 snprintf(Text, sizeof(Text), "%llX",
                                          static_cast<unsigned long long>(Device));
                                 return std::string(Text);
                               }() +
                               ") = 0x0\n"
                               "call: image 0 PciIo.Unmap() = 0x0\n");
}

} // namespace
