// SPDX-License-Identifier: BSD-2-Clause
// The drivers' LoadImage and StartImage, timed against the empty driver's: the images are read
// from the volume once, then loaded from memory round after round, the three in a rotating
// order so that a drift of the machine's speed falls on each alike.
#pragma once

#include "Protocol/SimpleFileSystem.h"
#include "Report.h"
#include "VolumeFiles.h"

namespace e2e {

struct DRIVER_IMAGE {
  const CHAR16 *Path;
  const char *LoadSeries;
  const char *StartSeries;
  FILE_BYTES File;
};

struct DRIVER_IMAGES {
  DRIVER_IMAGE Empty, Quorvel, Vantrel;
};

bool ReadDriverImages(EFI_BOOT_SERVICES *BootServices, EFI_FILE_PROTOCOL *Root,
                      DRIVER_IMAGES *Images, Report &Results);

// The Quorvel instance whose arrival handler is timed; its own load is not a sample.
bool StartOneQuorvel(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                     const DRIVER_IMAGES &Images, Report &Results);

// Rounds rounds of loading and starting each image once; every entry must return EFI_SUCCESS.
void TimeImageRounds(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                     const DRIVER_IMAGES &Images, UINT64 Rounds, Report &Results);

} // namespace e2e
