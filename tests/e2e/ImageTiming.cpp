// SPDX-License-Identifier: BSD-2-Clause
#include "ImageTiming.h"

#include "CostTiming.h"
#include "Processor.h"

namespace e2e {
namespace {

// Measures with the time-stamp counter what loading and starting driver images costs.
// ReadDriverImages must run first, since it fills the buffers that LoadAndStart hands to
// LoadImage. StartOneQuorvel starts a single instance without samples, while TimeImageRounds goes
// through the three images repeatedly and writes two samples for each load that succeeds. Nothing
// here unloads a started image.
struct STARTED {
  EFI_STATUS Load;
  EFI_STATUS Start;
};

// Loads and starts one image from memory, as the dispatcher does with a driver it found, and
// writes a sample for each step.
STARTED LoadAndStart(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                     const DRIVER_IMAGE &Image, bool Sample) {
  EFI_HANDLE Handle = nullptr;
  UINT64 Begin = CpuReadTimeStampCounter();
  EFI_STATUS Load = BootServices->LoadImage(FALSE, ImageHandle, nullptr, Image.File.Bytes,
                                            Image.File.Size, &Handle);
  // One reading ends the load and begins the start, so the two intervals meet without a gap.
  UINT64 Loaded = CpuReadTimeStampCounter();
  if (EfiError(Load)) {
    // The load's error stands in for the start's, so a caller that tests either field sees the
    // failure.
    return {Load, Load};
  }
  EFI_STATUS Start = BootServices->StartImage(Handle, nullptr, nullptr);
  UINT64 Started = CpuReadTimeStampCounter();
  // Written after the last reading, so that the output falls in neither interval.
  if (Sample) {
    PutSample(Image.LoadSeries, Loaded - Begin);
    PutSample(Image.StartSeries, Started - Loaded);
  }
  return {Load, Start};
}

} // namespace

bool ReadDriverImages(EFI_BOOT_SERVICES *BootServices, EFI_FILE_PROTOCOL *Root,
                      DRIVER_IMAGES *Images, Report &Results) {
  Images->Empty = {u"\\EmptyDriver.efi", "load-empty", "start-empty", {}};
  Images->Quorvel = {u"\\Quorvel.efi", "load-quorvel", "start-quorvel", {}};
  Images->Vantrel = {u"\\Vantrel.efi", "load-vantrel", "start-vantrel", {}};
  DRIVER_IMAGE *All[] = {&Images->Empty, &Images->Quorvel, &Images->Vantrel};
  for (DRIVER_IMAGE *Image : All) {
    if (!Results.CheckStatus(ReadWholeFile(BootServices, Root, Image->Path, &Image->File),
                             EFI_SUCCESS, "a driver image to time is read from the volume")) {
      return false;
    }
  }
  return true;
}

bool StartOneQuorvel(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                     const DRIVER_IMAGES &Images, Report &Results) {
  STARTED Quorvel = LoadAndStart(BootServices, ImageHandle, Images.Quorvel, false);
  return Results.CheckStatus(Quorvel.Load, EFI_SUCCESS, "the firmware loads Quorvel") &&
         Results.CheckStatus(Quorvel.Start, EFI_SUCCESS, "Quorvel's entry status");
}

void TimeImageRounds(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                     const DRIVER_IMAGES &Images, UINT64 Rounds, Report &Results) {
  const DRIVER_IMAGE *Order[] = {&Images.Empty, &Images.Quorvel, &Images.Vantrel};
  constexpr UINTN kImages = sizeof(Order) / sizeof(Order[0]);
  UINTN Failures = 0;
  for (UINT64 Round = 0; Round < Rounds; Round++) {
    // Round 0 runs Empty, Quorvel, Vantrel; round 1 runs Quorvel, Vantrel, Empty; round 3 is like
    // round 0 again.
    for (UINTN Step = 0; Step < kImages; Step++) {
      STARTED Result =
          LoadAndStart(BootServices, ImageHandle, *Order[(Round + Step) % kImages], true);
      // Adds at most one per image, and a warning status counts as a failure too.
      Failures += Result.Load != EFI_SUCCESS || Result.Start != EFI_SUCCESS;
    }
  }
  Results.CheckEqual(Failures, 0, "every timed image loads and its entry returns EFI_SUCCESS");
}

} // namespace e2e
