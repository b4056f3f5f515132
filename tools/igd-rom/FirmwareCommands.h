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

// "igd-rom scan": 0 when the file holds an image, 1 (with one line on Err) when it holds none
// or cannot be read.
int ScanFirmwareFile(const std::string &Path, bool Json, std::ostream &Out, std::ostream &Err);

// The GOP driver of the firmware file at Path, named Wanted or else chosen by its signals, as an
// image to pack; says on Report which one it took. Nothing, with the refusal and the images to
// choose from on Err, when there is not exactly one.
std::optional<rom::PackInput> GopFromFirmware(const std::string &Path,
                                              const std::optional<firmware::Guid> &Wanted,
                                              std::ostream &Report, std::ostream &Err);

} // namespace igdrom
