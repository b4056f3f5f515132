// SPDX-License-Identifier: BSD-2-Clause
#include "DriverLoader.h"

#include "VolumeFiles.h"

namespace e2e {
namespace {

void PutStep(const char *Name, const char *Step, EFI_STATUS Status) {
  Put("info: ");
  Put(Name);
  Put(Step);
  PutStatus(Status);
  End();
}

} // namespace

// Stops at the first step that fails and returns its status; otherwise the result is the entry
// point's own status. That one is printed but not checked here, since only the caller knows what
// to expect.
EFI_STATUS LoadAndStartDriver(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                              EFI_FILE_PROTOCOL *Root, const CHAR16 *Path, const char *Name,
                              Report &Results) {
  FILE_BYTES Image = {};
  EFI_STATUS Status = ReadWholeFile(BootServices, Root, Path, &Image);
  if (!Results.CheckStatus(Status, EFI_SUCCESS, "the driver image is read from the volume")) {
    return Status;
  }
  EFI_HANDLE DriverHandle = nullptr;
  // The image comes from the buffer just read, so no device path is passed.
  Status =
      BootServices->LoadImage(FALSE, ImageHandle, nullptr, Image.Bytes, Image.Size, &DriverHandle);
  PutStep(Name, ": LoadImage returned ", Status);
  if (!Results.CheckStatus(Status, EFI_SUCCESS, "the firmware loads the driver image")) {
    return Status;
  }
  // Returns once the driver's entry point has returned.
  Status = BootServices->StartImage(DriverHandle, nullptr, nullptr);
  PutStep(Name, "'s entry point returned ", Status);
  return Status;
}

} // namespace e2e
