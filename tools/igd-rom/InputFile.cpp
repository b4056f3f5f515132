// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/InputFile.h"

#include "cli/Files.h"
#include "cli/Text.h"
#include "firmware/GopSignals.h"
#include "pe/PeImage.h"

#include <algorithm>

namespace igdrom {
namespace {

using rom::Driver;
using rom::RomImage;

constexpr uint8_t kTeFirst = 'V';
constexpr uint8_t kTeSecond = 'Z';

bool StartsLikeRom(std::span<const uint8_t> Bytes) {
  return Bytes.size() >= 3 && Bytes[0] == 0x55 && Bytes[1] == 0xAA;
}

bool IsaRom(std::span<const uint8_t> Bytes) {
  return Bytes[2] != 0 && Bytes[2] * rom::kUnitSize <= Bytes.size();
}

// A ROM opens with 55 AA and a PCI data structure that the chain reader takes. An ISA option ROM
// (SeaBIOS's ISA VGA BIOS) has 55 AA, its length in 512-byte units in the third byte and no
// PCI data structure; bytes that only begin with 55 AA are left to the firmware reader.
bool LooksLikeRom(std::span<const uint8_t> Bytes, const rom::RomListing &Listing) {
  return StartsLikeRom(Bytes) && (!Listing.Images.empty() || IsaRom(Bytes));
}

bool StartsLikeTe(std::span<const uint8_t> Bytes) {
  return Bytes.size() >= 2 && Bytes[0] == kTeFirst && Bytes[1] == kTeSecond;
}

// A UEFI image itself, not a program that holds a firmware image: its subsystem is a UEFI one.
bool LooksLikeUefiImage(std::span<const uint8_t> Bytes) {
  if (!pe::StartsLikePe(Bytes) && !StartsLikeTe(Bytes)) {
    return false;
  }
  pe::Headline Headline = pe::ReadHeadline(Bytes);
  return Headline.Ok() && Headline.Subsystem >= pe::kSubsystemEfiApplication &&
         Headline.Subsystem <= pe::kSubsystemEfiRom;
}

InputImage Recorded(std::vector<uint8_t> Body, const std::string &Path) {
  InputImage Entry;
  Entry.Found.SectionType = StartsLikeTe(Body) ? firmware::kSectionTe : firmware::kSectionPe32;
  Entry.Found.Headline = pe::ReadHeadline(Body);
  Entry.Found.Body = std::move(Body);
  Entry.Found.Path = Path;
  Entry.Found.Signals = firmware::GopSignals(Entry.Found);
  return Entry;
}

void ReadRomImages(std::span<const uint8_t> Bytes, InputFile &File) {
  for (size_t Index = 0; Index < File.Listing.Images.size(); Index++) {
    RomImage &Image = File.Listing.Images[Index];
    if (!Image.Efi() || !Image.Pe) {
      continue;
    }
    // A decoded image moves into the record rather than being copied: a ROM's images may
    // decode to as much as the whole decoding budget.
    std::vector<uint8_t> Body =
        Image.Compressed() ? std::move(Image.Decoded) : rom::PeBytes(Bytes, Image);
    InputImage Entry = Recorded(std::move(Body), "rom-image#" + std::to_string(Index));
    Entry.RomImage = Index;
    Entry.Kind = Image.Kind;
    Entry.Compressed = Image.Compressed();
    File.Drivers.push_back(std::move(Entry));
  }
}

} // namespace

std::string InputFile::TakenFor() const {
  switch (Kind) {
  case InputKind::Rom:
    return Listing.Images.empty()
               ? "an option ROM with no PCI data structure (legacy ISA code)"
               : "a PCI expansion ROM of " + cli::Counted(Listing.Images.size(), "image");
  case InputKind::Image:
    return std::string(Drivers.front().Found.Te() ? "a TE" : "a PE32") + " image";
  case InputKind::Firmware:
    break;
  }
  // The outermost container, as the firmware reader names it ("capsule <GUID>", "Intel flash
  // descriptor, BIOS region ...").
  return Scan.Containers.empty() ? "a firmware file"
                                 : "a firmware file (" + Scan.Containers.front() + ")";
}

InputFile RecogniseInput(const std::string &Name, std::span<const uint8_t> Bytes) {
  InputFile File;
  File.Name = Name;
  if (StartsLikeRom(Bytes)) {
    File.Listing = rom::Read(Bytes);
  }
  if (LooksLikeRom(Bytes, File.Listing)) {
    File.Kind = InputKind::Rom;
    ReadRomImages(Bytes, File);
  } else if (LooksLikeUefiImage(Bytes)) {
    File.Kind = InputKind::Image;
    File.Listing = {};
    File.Drivers.push_back(Recorded({Bytes.begin(), Bytes.end()}, "image"));
    if (pe::ParseResult Parsed = pe::Parse(Bytes)) {
      File.Drivers.front().Kind = rom::Recognise(*Parsed);
    }
  } else {
    File.Listing = {};
    File.Scan = firmware::ScanFirmware(Bytes);
  }
  return File;
}

std::optional<InputFile> ReadInputFile(const std::string &Path, std::ostream &Err) {
  result::Result<std::vector<uint8_t>> Bytes = cli::ReadInput(Path);
  if (!Bytes) {
    Err << "igd-rom: " << Bytes.Reason() << "\n";
    return std::nullopt;
  }
  return RecogniseInput(cli::InputName(Path), *Bytes);
}

std::string MachineAdvice(const pe::Headline &Headline, const std::string &What) {
  return Headline.Ok() ? pe::MachineAdvice(Headline.Machine, What) : std::string();
}

} // namespace igdrom
