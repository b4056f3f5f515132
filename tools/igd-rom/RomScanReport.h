// SPDX-License-Identifier: BSD-2-Clause
// The text and the JSON of "igd-rom scan" on a ROM or a bare image: a line (or object) per ROM
// image, its EFI image listed as a firmware image's drivers are (machine, subsystem, GOP
// signals), legacy images named as such, then the problems and notes and a summary.
#pragma once

#include "igd-rom/InputFile.h"

#include <ostream>

namespace igdrom {

void ShowRomScan(const InputFile &File, std::ostream &Out);
void ShowRomScanJson(const InputFile &File, std::ostream &Out);

// Why a ROM or an image gives nothing to pack, in one line; empty when it holds an EFI image.
std::string NoEfiImage(const InputFile &File);

} // namespace igdrom
