// SPDX-License-Identifier: BSD-2-Clause
#include "SecureBootChecks.h"

#include "ImageVerification.h"
#include "PciDevices.h"
#include "RomSlots.h"

namespace e2e {
namespace {

// Checks Secure Boot from inside a running application: it reads two mode variables, then seeks a
// load verdict on files from the volume and on images in a device's option ROM. CheckRefusedFiles
// and CheckRomSlots both end in CheckImageVerdict, which gets the bytes, their size and whether
// they must load. Outcomes go to the caller's Report, and a failed step skips the steps that
// depend on it. ROM slots point into the ROM copy that PciIo holds, so no buffer is allocated for
// them here.
constexpr UINTN kMaxPathLength = 64;

void CheckVariable(EFI_RUNTIME_SERVICES *RuntimeServices, const CHAR16 *Name, UINT8 Expected,
                   const char *What, Report &Results) {
  // Neither expected value, 0 or 1, so a byte that GetVariable left unwritten cannot pass.
  UINT8 Value = 0xFF;
  UINTN Size = sizeof(Value);
  UINT32 Attributes = 0;
  EFI_STATUS Status =
      RuntimeServices->GetVariable(Name, &gEfiGlobalVariableGuid, &Attributes, &Size, &Value);
  if (Results.CheckStatus(Status, EFI_SUCCESS, "the variable is read") &&
      Results.CheckEqual(Size, 1, "the variable holds one byte")) {
    Results.CheckEqual(Value, Expected, What);
  }
}

// "\sb\" and the name, as the file protocol wants it; false when it does not fit.
bool RefusedFilePath(const WORD &Name, CHAR16 (&Path)[kMaxPathLength]) {
  constexpr const char16_t kDirectory[] = u"\\sb\\";
  constexpr UINTN kDirectoryLength = sizeof(kDirectory) / sizeof(kDirectory[0]) - 1;
  // The directory takes 4 characters, so the limit is 64 - 4 = 60 and the longest name that fits
  // has 59: 4 + 59 + 1 for the terminator fills the array.
  if (Name.Length >= kMaxPathLength - kDirectoryLength) {
    return false;
  }
  for (UINTN Index = 0; Index < kDirectoryLength; Index++) {
    Path[Index] = kDirectory[Index];
  }
  for (UINTN Index = 0; Index < Name.Length; Index++) {
    Path[kDirectoryLength + Index] = Name.Text[Index];
  }
  Path[kDirectoryLength + Name.Length] = u'\0';
  return true;
}

void PutWord(const WORD &Word) {
  for (UINTN Index = 0; Index < Word.Length; Index++) {
    PutChar(static_cast<char>(Word.Text[Index]));
  }
}

void PutSlot(const ROM_SLOT &Slot, bool MustLoad) {
  Put("info: ROM image ");
  PutDec(Slot.ImageIndex);
  Put(" at ");
  PutHex(Slot.RomOffset);
  Put(": an EFI slot of ");
  PutDec(Slot.Size);
  Put(MustLoad ? " bytes, which must verify" : " bytes, which must be refused");
  End();
}

} // namespace

void CheckSecureBootEnforced(EFI_RUNTIME_SERVICES *RuntimeServices, Report &Results) {
  CheckVariable(RuntimeServices, u"SecureBoot", 1, "SecureBoot is 1: images are verified", Results);
  CheckVariable(RuntimeServices, u"SetupMode", 0, "SetupMode is 0: a platform key is enrolled",
                Results);
}

void CheckRefusedFiles(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                       EFI_FILE_PROTOCOL *Root, const EXPECTATIONS &Expected, Report &Results) {
  for (UINTN Index = 0; Index < Expected.RefusedCount; Index++) {
    Put("info: loading \\sb\\");
    PutWord(Expected.Refused[Index]);
    Put(", which must be refused");
    End();
    CHAR16 Path[kMaxPathLength];
    FILE_BYTES Image = {};
    if (Results.Check(RefusedFilePath(Expected.Refused[Index], Path), "the file name fits") &&
        Results.CheckStatus(ReadWholeFile(BootServices, Root, Path, &Image), EFI_SUCCESS,
                            "the image is read from the volume")) {
      CheckImageVerdict(BootServices, ImageHandle, Image.Bytes, Image.Size, false, Results);
    }
  }
}

void CheckRomSlots(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                   const EXPECTATIONS &Expected, Report &Results) {
  EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
  if (!Results.Check(FindPciDevice(BootServices, Expected.RomDevice, &PciIo) != nullptr,
                     "the PCI I/O instance of the ROM's device is found") ||
      !Results.Check(PciIo->RomImage != nullptr && PciIo->RomSize != 0,
                     "the firmware holds the device's option ROM")) {
    return;
  }
  ROM_SLOT Slots[MAX_ROM_SLOTS];
  UINTN Count = FindEfiRomSlots(static_cast<const UINT8 *>(PciIo->RomImage), PciIo->RomSize, Slots,
                                MAX_ROM_SLOTS);
  if (!Results.CheckEqual(Count, Expected.RomSlotCount,
                          "the ROM holds as many EFI images as expected")) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    bool MustLoad = Expected.RomSlotVerifies[Index] != FALSE;
    PutSlot(Slots[Index], MustLoad);
    if (Results.CheckEqual(Slots[Index].Compression, 0, "the slot holds an uncompressed image")) {
      CheckImageVerdict(BootServices, ImageHandle, Slots[Index].Bytes, Slots[Index].Size, MustLoad,
                        Results);
    }
  }
}

} // namespace e2e
