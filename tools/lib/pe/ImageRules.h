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

// What the project's own images promise beyond loading, in words; empty when the image keeps
// it. Firmware that maps an image's code read-only and its data non-executable can do so only
// for an image that says it copes (NX_COMPAT) and whose sections start on pages of their own
// (a section alignment of 4 KiB); with the W^X sections that CheckUefiImage asks for, no page
// is then both writable and executable. The file alignment is PE's minimum, 512 bytes: below
// it the image is no longer PE, above it the image grows for nothing.
std::vector<std::string> CheckNxImage(const Image &Parsed);

} // namespace pe
