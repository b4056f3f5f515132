// SPDX-License-Identifier: BSD-2-Clause
// The project's own drivers, told apart from every other image by the mark each one carries:
// a boot-service driver that exports its entry point under the entry point's name.
#pragma once

#include "pe/PeImage.h"

#include <string>

namespace rom {

enum class Driver { Quorvel, Vantrel, Other };

Driver Recognise(const pe::Image &Image);

// "Quorvel", "Vantrel", or empty for any other image.
std::string DriverName(Driver Kind);

} // namespace rom
