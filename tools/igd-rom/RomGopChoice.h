// SPDX-License-Identifier: BSD-2-Clause
// The GOP driver of a ROM, or of a bare image: a ROM holds no file GUIDs or names to go by, but
// it holds few images, and a ROM that igd-rom made (Quorvel, Vantrel, the GOP driver) or a
// graphics card's ROM (a legacy image and one EFI image) holds exactly one x64 boot-service
// image that is neither Quorvel nor Vantrel.
#pragma once

#include "igd-rom/InputFile.h"

#include <optional>
#include <string>
#include <vector>

namespace igdrom {

struct RomGopChoice {
  const InputImage *Chosen = nullptr;
  std::string Refusal;                    // why none was taken
  std::vector<const InputImage *> Listed; // the images a user may choose from instead
};

// Takes ROM image Wanted, or else the one x64 boot-service image that is neither Quorvel nor
// Vantrel.
RomGopChoice ChooseRomGop(const InputFile &File, const std::optional<size_t> &Wanted);

// "rom-image 1 size=0x2a400 machine=x64 subsystem=boot-service-driver path=rom-image#1", for the
// lines that name an image.
std::string DescribedRomImage(const InputImage &Image);

} // namespace igdrom
