// SPDX-License-Identifier: BSD-2-Clause
#include "RomImages.h"

#include "ByteOrder.h"
#include "DriverCalls.h"
#include "PciDevices.h"
#include "Protocol/LoadedImage.h"
#include "rom/ImageFingerprint.h"

namespace e2e {
namespace {

constexpr UINT64 kPeOffsetField = 0x3C;
constexpr UINT32 kPeSignature = 0x00004550; // "PE\0\0"
constexpr UINT64 kTimeDateStampField = 8;   // from the signature
constexpr UINT64 kOptionalHeader = 0x18;
constexpr UINT64 kEntryPointField = kOptionalHeader + 0x10;
constexpr UINT64 kSizeOfImageField = kOptionalHeader + 0x38;
constexpr UINT64 kSectionCountField = 6;
constexpr UINT64 kOptionalHeaderSizeField = 0x14;
constexpr UINT64 kSectionHeaderSize = 40;

// The loaded image's own headers, which the loader keeps at its base; false when they are not
// a PE image's within the image.
bool PutPeFields(const EFI_LOADED_IMAGE_PROTOCOL &Image) {
  const UINT8 *Base = static_cast<const UINT8 *>(Image.ImageBase);
  if (Base == nullptr || Image.ImageSize < 0x40) {
    return false;
  }
  UINT64 Pe = ReadLittleEndian(Base + kPeOffsetField, 4);
  if (Pe > Image.ImageSize || Image.ImageSize - Pe < kSizeOfImageField + 4 ||
      ReadLittleEndian(Base + Pe, 4) != kPeSignature) {
    return false;
  }
  Put(" entry ");
  PutHex(ReadLittleEndian(Base + Pe + kEntryPointField, 4));
  Put(" size-of-image ");
  PutHex(ReadLittleEndian(Base + Pe + kSizeOfImageField, 4));
  Put(" timestamp ");
  PutHex(ReadLittleEndian(Base + Pe + kTimeDateStampField, 4));
  UINT64 Table = Pe + kOptionalHeader + ReadLittleEndian(Base + Pe + kOptionalHeaderSizeField, 2);
  UINT64 Length = ReadLittleEndian(Base + Pe + kSectionCountField, 2) * kSectionHeaderSize;
  if (Table <= Image.ImageSize && Length <= Image.ImageSize - Table) {
    Put(" sections ");
    PutHex(rom::SectionTableFingerprint(Base + Table, Length));
  }
  return true;
}

} // namespace

UINTN WatchRomImages(EFI_BOOT_SERVICES *BootServices, UINT64 RomDevice) {
  EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
  EFI_HANDLE Device = FindPciDevice(BootServices, RomDevice, &PciIo);
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (Device == nullptr ||
      EfiError(BootServices->LocateHandleBuffer(ByProtocol, &gEfiLoadedImageProtocolGuid, nullptr,
                                                &Count, &Handles))) {
    return 0;
  }
  UINTN Watched = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
    if (EfiError(BootServices->HandleProtocol(Handles[Index], &gEfiLoadedImageProtocolGuid,
                                              reinterpret_cast<VOID **>(&Image))) ||
        Image->DeviceHandle != Device ||
        !WatchImage(reinterpret_cast<UINT64>(Image->ImageBase), Image->ImageSize)) {
      continue;
    }
    Put("image: ");
    PutDec(Watched++);
    Put(" base ");
    PutHex(reinterpret_cast<UINT64>(Image->ImageBase));
    Put(" bytes ");
    PutHex(Image->ImageSize);
    if (!PutPeFields(*Image)) {
      Put(" (no PE headers)");
    }
    End();
  }
  BootServices->FreePool(Handles);
  return Watched;
}

} // namespace e2e
