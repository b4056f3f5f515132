// SPDX-License-Identifier: BSD-2-Clause
// igd-rom's readers of users' files on arbitrary bytes: the option ROM reader with its listing
// and slot signatures, the PE reader with the image rules, the certificate table and the
// Authenticode ranges and signatures, and the reader that takes a user's file for a ROM or an
// image. Each input goes to all of them, as a ROM and as an image.
#include "igd-rom/InputFile.h"
#include "igd-rom/RomGopChoice.h"
#include "igd-rom/RomListing.h"
#include "igd-rom/RomScanReport.h"
#include "pe/Authenticode.h"
#include "pe/CertificateTable.h"
#include "pe/ImageHeadline.h"
#include "pe/ImageRules.h"
#include "pe/PeImage.h"
#include "rom/OptionRom.h"
#include "rom/SignedSlots.h"

#include <cstdint>
#include <sstream>

namespace {

void ReadAsRom(std::span<const uint8_t> File) {
  rom::RomListing Listing = rom::Read(File);
  rom::CheckSlotSignatures(File, Listing, nullptr, "");
  for (const rom::RomImage &Image : Listing.Images) {
    rom::PeBytes(File, Image);
  }
  std::ostringstream Text;
  igdrom::ShowListing("fuzz", File, Listing, Text);
}

// As scan, extract-gop and pack --gop-from take a user's file that starts as a ROM or an image
// does; firmware files have a fuzz target of their own.
void ReadAsUserFile(std::span<const uint8_t> File) {
  if (File.size() < 2 ||
      !((File[0] == 0x55 && File[1] == 0xAA) || (File[0] == 'M' && File[1] == 'Z') ||
        (File[0] == 'V' && File[1] == 'Z'))) {
    return;
  }
  igdrom::InputFile Input = igdrom::RecogniseInput("fuzz", File);
  std::ostringstream Text;
  if (Input.Kind != igdrom::InputKind::Firmware) {
    igdrom::ShowRomScan(Input, Text);
    igdrom::ShowRomScanJson(Input, Text);
    igdrom::NoEfiImage(Input);
    igdrom::ChooseRomGop(Input, std::nullopt);
    igdrom::ChooseRomGop(Input, size_t{1});
  }
}

void ReadAsImage(std::span<const uint8_t> File) {
  pe::ReadHeadline(File);
  pe::ParseResult Result = pe::Parse(File);
  if (!Result) {
    return;
  }
  pe::CheckUefiImage(*Result, pe::kSubsystemEfiBootServiceDriver);
  pe::ReadCertificateTable(File, *Result);
  std::string Error;
  pe::AuthenticodeRanges(File, *Result, Error);
  pe::CheckSignatures(File, *Result, nullptr);
  rom::CarriesSignature(File, *Result);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::span<const uint8_t> File(Data, Size);
  ReadAsRom(File);
  ReadAsImage(File);
  ReadAsUserFile(File);
  return 0;
}
