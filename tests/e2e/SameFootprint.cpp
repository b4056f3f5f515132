// SPDX-License-Identifier: BSD-2-Clause
#include "FirmwareFootprint.h"

namespace e2e {

bool SameFootprint(const FIRMWARE_FOOTPRINT &Before, const FIRMWARE_FOOTPRINT &After) {
  bool Same =
      Before.LoadedImages == After.LoadedImages && Before.VantrelProtocol == After.VantrelProtocol;
  for (UINTN Type = 0; Type < PAGE_COUNT_TYPES; Type++) {
    Same = Same && (Type == EfiBootServicesData || Type == EfiConventionalMemory ||
                    Before.Pages[Type] == After.Pages[Type]);
  }
  return Same && Before.Pages[EfiBootServicesData] + Before.Pages[EfiConventionalMemory] ==
                     After.Pages[EfiBootServicesData] + After.Pages[EfiConventionalMemory];
}

} // namespace e2e
