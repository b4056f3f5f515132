// SPDX-License-Identifier: BSD-2-Clause
// What loading an image leaves in the firmware: the loaded images it knows, the pages of each
// memory type, and whether VANTREL_PROTOCOL is installed. An image that the firmware refuses
// must change none of them; one that is loaded and then unloaded must leave them as they were.
// Free memory and boot-services data are the exception: the firmware's own pool lives in the
// latter, and this OVMF moves a page or two of free memory into it at each refusal of an image
// signed with a key that is not in db (whatever the image, and again for the same image),
// while it refuses unsigned and tampered images without that. A driver image's own pages are
// boot-services code, and what a started driver allocates is of the types judged, so the
// exception hides nothing of the image.
#pragma once

#include "MemoryMap.h"
#include "Report.h"

namespace e2e {

struct FIRMWARE_FOOTPRINT {
  UINTN LoadedImages; // handles that carry EFI_LOADED_IMAGE_PROTOCOL
  UINT64 Pages[PAGE_COUNT_TYPES];
  BOOLEAN VantrelProtocol;
};

EFI_STATUS TakeFootprint(EFI_BOOT_SERVICES *BootServices, FIRMWARE_FOOTPRINT *Footprint);

// Whether After shows nothing that Before did not, but for pages moved between free memory and
// boot-services data.
bool SameFootprint(const FIRMWARE_FOOTPRINT &Before, const FIRMWARE_FOOTPRINT &After);

// One check line, and an info line for each part that changed. Pages that moved between free
// memory and boot-services data are told, not judged.
bool CheckSameFootprint(const FIRMWARE_FOOTPRINT &Before, const FIRMWARE_FOOTPRINT &After,
                        const char *What, Report &Results);

} // namespace e2e
