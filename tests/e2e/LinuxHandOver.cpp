// SPDX-License-Identifier: BSD-2-Clause
#include "LinuxHandOver.h"

#include "KernelCommandLine.h"
#include "MemoryMap.h"
#include "Pages.h"
#include "Protocol/LoadedImage.h"
#include "VolumeFiles.h"

namespace e2e {
namespace {

constexpr UINT64 kOneMiB = 1ULL << 20;

EFI_LOADED_IMAGE_PROTOCOL *LoadedImageOf(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE Image) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  EFI_STATUS Status = BootServices->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid,
                                                   reinterpret_cast<VOID **>(&LoadedImage));
  return EfiError(Status) ? nullptr : LoadedImage;
}

// The control hands over addresses that lie where a correct placement would pass every type
// check but holds other bytes: an ACPI NVS range of the firmware's own that no copy touches,
// and stolen memory 1 MiB above the real block, which no Reserved range covers exactly.
void MoveOffThePlacements(EFI_BOOT_SERVICES *BootServices, PLACEMENTS *Placed) {
  UINT64 Bytes = PagesToBytes(BytesToPages(Placed->OpRegionSize));
  UINT64 Elsewhere = FindRangeOfType(BootServices, EfiACPIMemoryNVS, Bytes, Placed->OpRegionCopies,
                                     Placed->OpRegionCopyCount);
  for (UINTN Index = 0; Index < Placed->OpRegionCopyCount; Index++) {
    Placed->OpRegionCopies[Index] = Elsewhere;
  }
  if (Placed->StolenBase != 0) {
    Placed->StolenBase += kOneMiB;
  }
}

void PutCommandLine(const KERNEL_COMMAND_LINE &Line) {
  Put("info: the kernel's command line: ");
  for (UINTN Index = 0; Index < Line.Length; Index++) {
    PutChar(static_cast<char>(Line.Text[Index]));
  }
  End();
}

// LoadOptions must outlive this frame: the stub reads them once it runs.
KERNEL_COMMAND_LINE *NewCommandLine(EFI_BOOT_SERVICES *BootServices, const PLACEMENTS &Placed) {
  VOID *Buffer = nullptr;
  if (EfiError(BootServices->AllocatePool(EfiLoaderData, sizeof(KERNEL_COMMAND_LINE), &Buffer))) {
    return nullptr;
  }
  auto *Line = static_cast<KERNEL_COMMAND_LINE *>(Buffer);
  BuildKernelCommandLine(Placed, Line);
  return Line;
}

} // namespace

EFI_HANDLE PrepareLinux(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                        EFI_FILE_PROTOCOL *Root, const EXPECTATIONS &Expected,
                        const PLACEMENTS &Placed, Report &Results) {
  PLACEMENTS Given = Placed;
  if (Expected.Linux == LINUX_CONTROL) {
    MoveOffThePlacements(BootServices, &Given);
    Put("info: control: the kernel is given addresses the drivers did not place");
    End();
  }
  FILE_BYTES Kernel = {};
  if (!Results.CheckStatus(ReadWholeFile(BootServices, Root, u"\\linux\\vmlinuz", &Kernel),
                           EFI_SUCCESS, "the kernel is read from the volume")) {
    return nullptr;
  }
  EFI_HANDLE KernelHandle = nullptr;
  EFI_STATUS Status = BootServices->LoadImage(FALSE, ImageHandle, nullptr, Kernel.Bytes,
                                              Kernel.Size, &KernelHandle);
  if (!Results.CheckStatus(Status, EFI_SUCCESS, "the firmware loads the kernel's EFI stub")) {
    return nullptr;
  }
  KERNEL_COMMAND_LINE *Line = NewCommandLine(BootServices, Given);
  EFI_LOADED_IMAGE_PROTOCOL *Own = LoadedImageOf(BootServices, ImageHandle);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = LoadedImageOf(BootServices, KernelHandle);
  if (!Results.Check(Line != nullptr && !Line->Overflowed, "the kernel's command line is made") ||
      !Results.Check(Own != nullptr && Loaded != nullptr, "both loaded-image records are found")) {
    return nullptr;
  }
  PutCommandLine(*Line);
  Loaded->LoadOptions = Line->Text;
  Loaded->LoadOptionsSize = static_cast<UINT32>((Line->Length + 1) * sizeof(CHAR16));
  // A buffer-loaded image has no device; the stub opens its initrd= file on this one.
  Loaded->DeviceHandle = Own->DeviceHandle;
  return KernelHandle;
}

void StartLinux(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE Kernel) {
  Put("info: starting Linux");
  End();
  EFI_STATUS Status = BootServices->StartImage(Kernel, nullptr, nullptr);
  Put("FAIL: the kernel's StartImage returned ");
  PutStatus(Status);
  End();
}

} // namespace e2e
