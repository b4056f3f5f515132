// SPDX-License-Identifier: BSD-2-Clause
#include "ImageVerification.h"

#include "FirmwareFootprint.h"

namespace e2e {
namespace {

// Loads an image from memory and checks that the firmware's verdict is the expected one.
// CheckImageVerdict takes a footprint, calls LoadImage, lets CheckLoaded or CheckRefused judge the
// status and handle, then takes a second footprint and compares the two. The helpers do their
// unloading before the second footprint, so that an accepted image can also leave the counts as
// they were. No image is started.
void CheckLoaded(EFI_BOOT_SERVICES *BootServices, EFI_STATUS Status, EFI_HANDLE Handle,
                 Report &Results) {
  if (!Results.CheckStatus(Status, EFI_SUCCESS, "LoadImage accepts the image") ||
      !Results.Check(Handle != nullptr, "LoadImage returns an image handle")) {
    return;
  }
  Results.CheckStatus(BootServices->UnloadImage(Handle), EFI_SUCCESS,
                      "the image, never started, is unloaded again");
}

// The handle is checked whatever the status was, so the log tells a wrong status from a stray
// handle. An error other than EFI_ACCESS_DENIED fails the check as well.
void CheckRefused(EFI_BOOT_SERVICES *BootServices, EFI_STATUS Status, EFI_HANDLE Handle,
                  Report &Results) {
  Results.CheckStatus(Status, EFI_ACCESS_DENIED, "LoadImage refuses the image");
  Results.Check(Handle == nullptr, "LoadImage returns no image handle");
  // Something that was loaded all the same must not stay to run later.
  if (!EfiError(Status) && Handle != nullptr) {
    BootServices->UnloadImage(Handle);
  }
}

} // namespace

void CheckImageVerdict(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle, const UINT8 *Bytes,
                       UINTN Size, bool MustLoad, Report &Results) {
  FIRMWARE_FOOTPRINT Before = {};
  // Without a first footprint there is nothing to compare with, so no load is tried.
  if (!Results.CheckStatus(TakeFootprint(BootServices, &Before), EFI_SUCCESS,
                           "the firmware's loaded images and memory map are read")) {
    return;
  }
  // Starts as null so that the helpers can tell whether LoadImage returned a handle.
  EFI_HANDLE Handle = nullptr;
  // LoadImage only reads the buffer, so it may point into the ROM the firmware holds.
  EFI_STATUS Status = BootServices->LoadImage(FALSE, ImageHandle, nullptr,
                                              const_cast<UINT8 *>(Bytes), Size, &Handle);
  Put("info: LoadImage of ");
  PutDec(Size);
  Put(" bytes returned ");
  PutStatus(Status);
  End();
  if (MustLoad) {
    CheckLoaded(BootServices, Status, Handle, Results);
  } else {
    CheckRefused(BootServices, Status, Handle, Results);
  }
  FIRMWARE_FOOTPRINT After = {};
  if (Results.CheckStatus(TakeFootprint(BootServices, &After), EFI_SUCCESS,
                          "the firmware's loaded images and memory map are read again")) {
    CheckSameFootprint(Before, After,
                       MustLoad ? "loading and unloading left the loaded images and memory as "
                                  "they were"
                                : "the refusal left the loaded images and memory as they were",
                       Results);
  }
}

} // namespace e2e
