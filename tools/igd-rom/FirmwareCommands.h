// SPDX-License-Identifier: BSD-2-Clause
// The commands that read a firmware file: scan lists its images, and the GOP driver chosen from
// it goes to extract-gop's file or to the end of pack's ROM.
#pragma once

#include "firmware/Guid.h"
#include "rom/OptionRom.h"

#include <optional>
#include <ostream>
#include <string>

namespace igdrom {

// "igd-rom scan" of a firmware file, a ROM or a bare image: 0 when the file holds an image, 1
// (with one line on Err) when it holds none or cannot be read.
int ScanFirmwareFile(const std::string &Path, bool Json, std::ostream &Out, std::ostream &Err);

// How a user names the GOP driver: by the file GUID of a firmware file's driver, or by the index
// of a ROM's image; neither lets the signals choose.
struct GopSelection {
  std::optional<firmware::Guid> Guid;
  std::optional<size_t> RomImage;
};

// The GOP driver of the user's file at Path (a firmware file, a ROM, a bare image), as Wanted
// names it or else chosen by its signals, as an image to pack; says on Report what the file was
// taken for and which image it took. Nothing, with the refusal and the images to choose from on
// Err, when there is not exactly one.
std::optional<rom::PackInput> GopFromFirmware(const std::string &Path, const GopSelection &Wanted,
                                              std::ostream &Report, std::ostream &Err);

} // namespace igdrom
