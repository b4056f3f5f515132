// SPDX-License-Identifier: BSD-2-Clause
// UEFIExtract (Debian's uefitool-cli), an independent firmware reader, as the tests' oracle:
// the PE32 and TE image sections it finds in a file, each with the GUID of its file.
#pragma once

#include "firmware/Guid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

struct ExtractedImage {
  firmware::Guid File;
  bool Te = false;
  std::vector<uint8_t> Body;
};

// Runs "UEFIExtract FILE all" on a copy of Image in Directory (which it fills) and reads back
// every image section's body, in no particular order.
std::vector<ExtractedImage> UefiExtractImages(const std::vector<uint8_t> &Image,
                                              const std::string &Directory);

} // namespace oracle
