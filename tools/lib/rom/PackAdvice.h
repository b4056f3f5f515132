// SPDX-License-Identifier: BSD-2-Clause
// What makes a packed ROM fail in firmware although each image in it is sound: the order of the
// images (firmware starts them in ROM order, and the graphics output driver must find the
// OpRegion and Vantrel's protocol already there), Quorvel or Vantrel missing, no graphics
// output driver at all, an image
// packed twice, and ids that are not an Intel IGD's. None of it stops packing: the user may
// know better.
#pragma once

#include "pe/PeImage.h"
#include "rom/OptionRom.h"

#include <string>
#include <vector>

namespace rom {

std::vector<std::string> PackAdvice(const std::vector<PackInput> &Inputs,
                                    const std::vector<pe::Image> &Images,
                                    const PackOptions &Options);

} // namespace rom
