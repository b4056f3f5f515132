// SPDX-License-Identifier: BSD-2-Clause
// What a UEFI image of this project must be to load in firmware: PE32+ for x64, relocatable,
// importing nothing (there is no loader for imports), W^X sections and an entry point in code.
#pragma once

#include "pe/PeImage.h"

#include <string>
#include <vector>

namespace pe {

// Every rule the image breaks, in words; empty when it is sound.
std::vector<std::string> CheckUefiImage(const Image &Parsed, uint16_t ExpectedSubsystem);

} // namespace pe
