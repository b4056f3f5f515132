// SPDX-License-Identifier: BSD-2-Clause
#include "FirmwareFootprint.h"

#include "Protocol/LoadedImage.h"
#include "Protocol/VantrelProtocol.h"

namespace e2e {
namespace {

// Takes a snapshot of what the firmware holds and compares two of them. TakeFootprint fills one
// from the loaded-image handles, the page counts by memory type and a protocol lookup;
// CheckSameFootprint prints differences and turns SameFootprint's answer into a single check line.
// A caller takes one snapshot before an image load and one after it, and must check the returned
// status before comparing.
EFI_STATUS CountLoadedImages(EFI_BOOT_SERVICES *BootServices, UINTN *Count) {
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = BootServices->LocateHandleBuffer(ByProtocol, &gEfiLoadedImageProtocolGuid,
                                                       nullptr, Count, &Handles);
  if (!EfiError(Status)) {
    BootServices->FreePool(Handles);
  }
  return Status;
}

// Closes a line that names what changed.
void PutChange(UINT64 Before, UINT64 After) {
  Put(" changed from ");
  PutDec(Before);
  Put(" to ");
  PutDec(After);
  End();
}

} // namespace

EFI_STATUS TakeFootprint(EFI_BOOT_SERVICES *BootServices, FIRMWARE_FOOTPRINT *Footprint) {
  EFI_STATUS Status = CountLoadedImages(BootServices, &Footprint->LoadedImages);
  // After the handle buffer's allocation and free, so that the pool page it may have needed
  // is already counted.
  if (!EfiError(Status)) {
    Status = CountPagesByType(BootServices, Footprint->Pages);
  }
  VOID *Protocol = nullptr;
  // A failed lookup means the protocol is absent and is no error, so it leaves Status alone.
  Footprint->VantrelProtocol =
      !EfiError(BootServices->LocateProtocol(&VANTREL_PROTOCOL_GUID, nullptr, &Protocol));
  return Status;
}

bool CheckSameFootprint(const FIRMWARE_FOOTPRINT &Before, const FIRMWARE_FOOTPRINT &After,
                        const char *What, Report &Results) {
  bool Same = SameFootprint(Before, After);
  if (!Same) {
    Put("info: the number of loaded images");
    PutChange(Before.LoadedImages, After.LoadedImages);
    Put("info: the presence of VANTREL_PROTOCOL");
    PutChange(Before.VantrelProtocol, After.VantrelProtocol);
  }
  // Runs even when Same is true, so that page moves which are not judged still show in the log.
  for (UINTN Type = 0; Type < PAGE_COUNT_TYPES; Type++) {
    if (Before.Pages[Type] != After.Pages[Type]) {
      Put("info: the page count of memory type ");
      PutDec(Type);
      PutChange(Before.Pages[Type], After.Pages[Type]);
    }
  }
  return Results.Check(Same, What);
}

} // namespace e2e
