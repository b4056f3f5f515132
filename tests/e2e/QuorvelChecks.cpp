// SPDX-License-Identifier: BSD-2-Clause
#include "QuorvelChecks.h"

#include "ByteOrder.h"
#include "Igd.h"
#include "MemoryMap.h"
#include "Pages.h"
#include "PlayedDevices.h"
#include "QuorvelLines.h"

namespace e2e {
namespace {

constexpr UINT64 kOneMiB = 1ULL << 20;

// An Intel display controller at the IGD's address whose class code Quorvel must ignore.
constexpr PLAYED_DEVICE_SPEC kIntelOtherInterface = {
    "Intel display controller of class 0x038001 at 00:02.0",
    0x8086,
    0x3E92,
    0x03,
    0x80,
    0x01,
    0,
    0,
    2,
    0};

constexpr UINT64 kBdsm64HighOffset = IGD_BDSM64_OFFSET + 4;

// One write of Count 32-bit elements.
bool IsRegisterWrite(const CONFIG_WRITE &Write, UINT32 Offset, UINTN Count) {
  return Write.Width == EfiPciIoWidthUint32 && Write.Offset == Offset && Write.Count == Count;
}

// The 32-bit BDSM takes one element; the 64-bit one both halves in one write, and 0x5C stays
// as it was.
bool CheckBdsmWrite(const PLAYED_PCI_DEVICE &Device, const CONFIG_WRITE &Write,
                    const EXPECTATIONS &Expected, Report &Results) {
  if (Expected.BdsmRegister == IGD_BDSM_OFFSET) {
    return Results.Check(IsRegisterWrite(Write, IGD_BDSM_OFFSET, 1),
                         "BDSM at 0x5C is written with one 32-bit write, after ASLS");
  }
  return Results.Check(IsRegisterWrite(Write, IGD_BDSM64_OFFSET, 2),
                       "the 64-bit BDSM at 0xC0 is written with one write of both halves, after "
                       "ASLS") &&
         Results.CheckEqual(ReadLittleEndian(&Device.Config[kBdsm64HighOffset], 4), 0,
                            "the high half at 0xC4 is 0") &&
         Results.CheckEqual(ReadLittleEndian(&Device.Config[IGD_BDSM_OFFSET], 4), 0,
                            "0x5C stays untouched");
}

void PutPlacement(const char *What, const PLAYED_DEVICE_SPEC &Device, UINT64 Address, UINT64 Bytes,
                  EFI_MEMORY_TYPE Type) {
  Put("info: ");
  Put(What);
  Put(" for the ");
  Put(Device.Name);
  Put(" placed at ");
  PutHex(Address);
  Put(" (");
  PutHex(Bytes);
  Put(" bytes in ");
  PutDec(BytesToPages(Bytes));
  Put(" pages), in ");
  Put(MemoryTypeName(Type));
  End();
}

// The offset of the first byte at which Memory and Expected differ, or Length.
UINT64 FirstDifference(const UINT8 *Memory, const UINT8 *Expected, UINT64 Length) {
  UINT64 Offset = 0;
  while (Offset < Length && Memory[Offset] == Expected[Offset]) {
    Offset++;
  }
  return Offset;
}

bool AllZero(const UINT8 *Memory, UINT64 Length) {
  for (UINT64 Offset = 0; Offset < Length; Offset++) {
    if (Memory[Offset] != 0) {
      return false;
    }
  }
  return true;
}

bool BelowFourGiB(UINT64 Address, UINT64 Pages) {
  return Address != 0 && Pages != 0 && PagesToBytes(Pages) - 1 <= IGD_MAX_ADDRESS - Address;
}

void CheckOpRegionCopy(EFI_BOOT_SERVICES *BootServices, const PLAYED_DEVICE_SPEC &Device,
                       UINT64 Address, const FILE_BYTES &File, Report &Results) {
  UINT64 Pages = BytesToPages(File.Size);
  if (!Results.Check(Address % EFI_PAGE_SIZE == 0 && BelowFourGiB(Address, Pages),
                     "the OpRegion copy is page-aligned and lies wholly below 4 GiB")) {
    return;
  }
  const UINT8 *Copy = reinterpret_cast<const UINT8 *>(Address);
  Results.CheckEqual(FirstDifference(Copy, File.Bytes, File.Size), File.Size,
                     "the OpRegion copy holds the fw_cfg file's bytes (first differing offset)");
  Results.Check(AllZero(Copy + File.Size, PagesToBytes(Pages) - File.Size),
                "the OpRegion copy is followed by zeros to the end of its last page");
  EFI_MEMORY_TYPE Type = MemoryTypeOfRange(BootServices, Address, PagesToBytes(Pages));
  Results.CheckEqual(Type, EfiACPIMemoryNVS, "the OpRegion copy lies in ACPI NVS memory");
  PutPlacement("OpRegion copy", Device, Address, File.Size, Type);
}

void CheckStolenMemory(EFI_BOOT_SERVICES *BootServices, const PLAYED_DEVICE_SPEC &Device,
                       UINT64 Base, UINT64 Size, Report &Results) {
  UINT64 Pages = BytesToPages(Size);
  if (!Results.Check(Base % kOneMiB == 0 && BelowFourGiB(Base, Pages),
                     "the stolen memory is 1 MiB aligned and lies wholly below 4 GiB")) {
    return;
  }
  Results.Check(AllZero(reinterpret_cast<const UINT8 *>(Base), PagesToBytes(Pages)),
                "the stolen memory is zero throughout, its last page included");
  EFI_MEMORY_TYPE Type = MemoryTypeOfRange(BootServices, Base, PagesToBytes(Pages));
  Results.CheckEqual(Type, EfiReservedMemoryType, "the stolen memory lies in reserved memory");
  PutPlacement("Stolen memory", Device, Base, Size, Type);
}

// Checks one recognised device's writes: ASLS first when there is an OpRegion, then BDSM when
// the device is the IGD proper and there is a stolen-memory size other than 0, and nothing else;
// names the lines Quorvel must have written for it.
// Returns the OpRegion copy's address, 0 when none was expected or found.
UINT64 CheckRecognised(EFI_BOOT_SERVICES *BootServices, const PLAYED_PCI_DEVICE &Device,
                       const EXPECTATIONS &Expected, bool GetsStolenMemory, Report &Results) {
  UINTN Next = 0;
  UINT64 OpRegionAddress = 0;
  PutQuorvelDeviceLine(Device.Spec);
  if (Expected.HasOpRegion) {
    const CONFIG_WRITE &Write = Device.Writes[Next++];
    if (Results.Check(Device.WriteCount >= Next && IsRegisterWrite(Write, IGD_ASLS_OFFSET, 1),
                      "ASLS is written with one 32-bit write")) {
      OpRegionAddress = Write.Value;
      CheckOpRegionCopy(BootServices, Device.Spec, OpRegionAddress, Expected.OpRegion, Results);
      PutQuorvelPlacedLine(Device.Spec, "OpRegion copy", OpRegionAddress, Expected.OpRegion.Size,
                           "ASLS", IGD_ASLS_OFFSET);
    }
  }
  if (GetsStolenMemory && Expected.HasBdsmSize && Expected.BdsmSize != 0) {
    const CONFIG_WRITE &Write = Device.Writes[Next++];
    if (Results.Check(Device.WriteCount >= Next, "BDSM is written") &&
        CheckBdsmWrite(Device, Write, Expected, Results)) {
      CheckStolenMemory(BootServices, Device.Spec, Write.Value, Expected.BdsmSize, Results);
      PutQuorvelPlacedLine(Device.Spec, "stolen memory", Write.Value, Expected.BdsmSize, "BDSM",
                           static_cast<UINT32>(Expected.BdsmRegister));
    }
  }
  Results.CheckEqual(Device.WriteCount, Next, "no other configuration write");
  return OpRegionAddress;
}

void PutDevice(const char *Heading, const PLAYED_DEVICE_SPEC &Spec) {
  Put("info: ");
  Put(Heading);
  Put(" the ");
  Put(Spec.Name);
  End();
}

// Device is set up already.
bool Install(EFI_BOOT_SERVICES *BootServices, PLAYED_PCI_DEVICE *Device,
             const PLAYED_DEVICE_SPEC &Spec, Report &Results) {
  PutDevice("installing a PCI I/O instance for", Spec);
  return Results.CheckStatus(InstallPlayedDevice(BootServices, Device), EFI_SUCCESS,
                             "the PCI I/O instance is installed");
}

} // namespace

void CheckQuorvelReactions(EFI_BOOT_SERVICES *BootServices, const EXPECTATIONS &Expected,
                           bool QuorvelRunning, Report &Results, PLACEMENTS *Placed,
                           PLAYED_PCI_DEVICE **PlayedIgdOut) {
  // The instances stay installed for the rest of the boot, and whoever walks the PCI I/O
  // handles later (a kernel's EFI stub does) calls into them: they live in pool memory.
  PLAYED_PCI_DEVICE *Devices = nullptr;
  if (!Results.CheckStatus(AllocatePlayedDevices(BootServices, 4, &Devices), EFI_SUCCESS,
                           "memory for the played devices is allocated")) {
    return;
  }
  // The two that must be ignored first, so that a handler that wrongly takes them cannot hide
  // behind the IGD's writes.
  PLAYED_PCI_DEVICE *Ignored = Devices;
  const PLAYED_DEVICE_SPEC *IgnoredSpecs[] = {&kIntelOtherInterface, &PLAYED_OTHER_VENDOR_VGA};
  for (UINTN Index = 0; Index < 2; Index++) {
    InitPlayedDevice(&Ignored[Index], *IgnoredSpecs[Index]);
    if (Install(BootServices, &Ignored[Index], *IgnoredSpecs[Index], Results)) {
      Results.CheckEqual(Ignored[Index].WriteCount, 0, "a device to be ignored sees no write");
    }
  }

  PLAYED_PCI_DEVICE &Igd = Devices[2];
  PLAYED_PCI_DEVICE &Bus1 = Devices[3];
  const PLAYED_DEVICE_SPEC IgdAt0_2_0 = PlayedIgd(Expected);
  PlayIgd(&Igd, Expected);
  InitPlayedDevice(&Bus1, PLAYED_INTEL_VGA_BUS1);
  *PlayedIgdOut = &Igd;
  if (!Install(BootServices, &Igd, IgdAt0_2_0, Results) ||
      !Install(BootServices, &Bus1, PLAYED_INTEL_VGA_BUS1, Results)) {
    return;
  }
  if (!QuorvelRunning) {
    Results.CheckEqual(Igd.WriteCount, 0, "with Quorvel not running the IGD sees no write");
    Results.CheckEqual(Bus1.WriteCount, 0, "with Quorvel not running bus 1 sees no write");
    return;
  }
  PutDevice("checking", IgdAt0_2_0);
  UINT64 IgdCopy = CheckRecognised(BootServices, Igd, Expected, true, Results);
  PutDevice("checking", PLAYED_INTEL_VGA_BUS1);
  UINT64 Bus1Copy = CheckRecognised(BootServices, Bus1, Expected, false, Results);
  if (IgdCopy != 0 && Bus1Copy != 0) {
    Results.Check(IgdCopy != Bus1Copy, "each Intel VGA device has its own OpRegion copy");
  }
  AddPlacementsOf(Igd, Expected, Placed);
  AddPlacementsOf(Bus1, Expected, Placed);
  // The ignored devices were installed before the others: a late write would show now.
  bool Untouched = true;
  for (UINTN Index = 0; Index < 2; Index++) {
    Untouched = Results.CheckEqual(Ignored[Index].WriteCount, 0,
                                   "the ignored devices still saw no write") &&
                Untouched;
  }
  if (Untouched) {
    Put("info: the Intel display controller of class 0x038001 and the other vendor's VGA device "
        "saw no configuration write");
    End();
  }
}

} // namespace e2e
