// SPDX-License-Identifier: BSD-2-Clause
// The file a user gives scan, extract-gop and pack --gop-from, taken for what it is: a PCI
// expansion ROM (a graphics card's ROM dump, a ROM igd-rom made), a bare PE or TE image, or a
// firmware file (a firmware image, a flash dump, a capsule), whose volumes the firmware reader
// walks. Every command that reads such a file reads it here, so that all of them take the same
// file for the same thing and say so in the same words.
#pragma once

#include "firmware/FirmwareScan.h"
#include "rom/OptionRom.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace igdrom {

enum class InputKind { Firmware, Rom, Image };

// An EFI image of a ROM, or the bare image the file is: as the firmware reader records an
// image (its body decoded when the ROM holds it compressed), and which ROM image it is.
struct InputImage {
  size_t RomImage = 0; // its index among the ROM's images; 0 for a bare image
  firmware::FoundImage Found;
  rom::Driver Kind = rom::Driver::Other;
  bool Compressed = false;
};

struct InputFile {
  std::string Name;
  InputKind Kind = InputKind::Firmware;
  firmware::ScanResult Scan;       // what the firmware reader found, for a firmware file
  rom::RomListing Listing;         // a ROM's images (the decoded ones moved to Drivers)
  std::vector<InputImage> Drivers; // the EFI images of a ROM with a readable PE, or the image

  // What the file was taken for, as the first line of every report says it.
  std::string TakenFor() const;
};

// Takes the bytes of the file called Name for what they are and reads them as that.
InputFile RecogniseInput(const std::string &Name, std::span<const uint8_t> Bytes);

// Reads and recognises the file at Path; nothing, with the reason on Err, when it cannot be read.
std::optional<InputFile> ReadInputFile(const std::string &Path, std::ostream &Err);

// The machine of an image for another processor, and what would work instead, with What naming
// the image ("this GOP driver"); empty for x64.
std::string MachineAdvice(const pe::Headline &Headline,
                          const std::string &What = "this GOP driver");

} // namespace igdrom
