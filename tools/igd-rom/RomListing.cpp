// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/RomListing.h"

#include "cli/Text.h"
#include "pe/ImageHeadline.h"
#include "pe/PeImage.h"
#include "rom/KnownDrivers.h"

namespace igdrom {

using rom::Driver;
using rom::kCodeTypeEfi;
using rom::kCodeTypeLegacy;
using rom::RomImage;
using rom::RomListing;

namespace {

using cli::Hex;

std::string PeField(const RomImage &Image) {
  if (Image.PeUnchecked) {
    return "unchecked";
  }
  return Image.PeSound ? "sound" : "unsound";
}

// The order of the tests decides which answer wins. A hash broken in the slot is told before any
// result with a certificate, and a plain "yes" means that no certificate was checked. With one
// signature, a matching hash, Checked true and Verified false, the field reads
// "yes(not-verified)".
std::string SignedField(const RomImage &Image) {
  if (Image.PeUnchecked) {
    return "unchecked";
  }
  if (Image.Signature.Signatures == 0) {
    return "no";
  }
  if (!Image.Signature.HashMatches) {
    return "yes(broken-in-slot)";
  }
  if (!Image.Signature.Checked) {
    return "yes";
  }
  return Image.Signature.Verified ? "yes(verified)" : "yes(not-verified)";
}

void ListImage(size_t Index, const RomImage &Image, std::ostream &Out) {
  Out << "image " << Index << ": offset=" << Hex(Image.Offset) << " length=" << Hex(Image.Length())
      << " vendor=" << Hex(Image.Pcir.VendorId, 4) << " device=" << Hex(Image.Pcir.DeviceId, 4)
      << " class=" << Hex(Image.ClassCode(), 6) << " type=" << unsigned{Image.Pcir.CodeType} << "("
      << CodeTypeName(Image.Pcir.CodeType) << ")";
  if (Image.Efi()) {
    Out << " subsystem=" << Image.Header.EfiSubsystem << "("
        << pe::SubsystemName(Image.Header.EfiSubsystem) << ")"
        << " machine=" << Hex(Image.Header.EfiMachineType, 4)
        << " compression=" << Image.Header.CompressionType;
    if (!Image.Decoded.empty()) {
      Out << " compressed=" << Hex(Image.StreamLength) << " decoded=" << Hex(Image.Decoded.size());
    }
    Out << " pe=" << PeField(Image) << " signed=" << SignedField(Image);
  }
  Out << " last=" << (Image.Last() ? "yes" : "no");
  if (Image.Kind != Driver::Other) {
    Out << " driver=" << DriverName(Image.Kind);
  }
  Out << "\n";
  for (const std::string &Problem : Image.Problems) {
    Out << "  problem: " << Problem << "\n";
  }
  for (const std::string &Note : Image.Notes) {
    Out << "  note: " << Note << "\n";
  }
}

} // namespace

// Prints the listing of a ROM from records that are already filled in; the ROM's bytes serve only
// for their count. ShowListing writes a head line, has ListImage print each image in order, and
// ends with the problems of the ROM as a whole and the verdict. The small helpers turn a code
// type, a PE check and a signature's state into the words on an image's line.
std::string CodeTypeName(uint8_t Type) {
  switch (Type) {
  case kCodeTypeLegacy:
    return "legacy";
  case 1:
    return "open-firmware";
  case 2:
    return "hp-pa";
  case kCodeTypeEfi:
    return "efi";
  default:
    return "unknown";
  }
}

void ShowListing(const std::string &Name, std::span<const uint8_t> Rom, const RomListing &Listing,
                 std::ostream &Out) {
  Out << Name << ": " << cli::Counted(Rom.size(), "byte") << ", "
      << cli::Counted(Listing.Images.size(), "image") << "\n";
  for (size_t Index = 0; Index < Listing.Images.size(); Index++) {
    ListImage(Index, Listing.Images[Index], Out);
  }
  for (const std::string &Problem : Listing.Problems) {
    Out << "problem: " << Problem << "\n";
  }
  for (const std::string &Note : Listing.Notes) {
    Out << "note: " << Note << "\n";
  }
  Out << (Listing.Sound() ? "ROM is sound\n" : "ROM has faults\n");
}

} // namespace igdrom
