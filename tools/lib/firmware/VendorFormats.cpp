// SPDX-License-Identifier: BSD-2-Clause
// Vendor wrappers around firmware images, known by their magic bytes. This reader does not
// open them (they are compressed, encrypted or split in ways of their own); it names them, so
// that a user knows what the file is and what unpacks it.
#include "cli/Text.h"
#include "firmware/Containers.h"
#include "pe/PeImage.h"

#include <string_view>

namespace firmware {
namespace {

struct Wrapper {
  std::string_view Magic;
  bool AtStart; // the magic opens the file; otherwise it may stand anywhere in it
  const char *Name;
  const char *Advice;
};

using namespace std::string_view_literals;

constexpr Wrapper kWrappers[] = {
    {"_AMIPFAT"sv, false, "an AMI BIOS Guard (PFAT) image",
     "unpack it first (BIOSUtilities' AMI BIOS Guard extractor), then scan the image it gives"},
    {"PFS.HDR."sv, false, "a Dell PFS update",
     "unpack it first (BIOSUtilities' Dell PFS extractor), then scan the system BIOS it gives"},
    {"\xEE\xAA\x76\x1B\xEC\xBB\x20\xF1\xE6\x51"sv, false, "a Dell update package (zlib PFS)",
     "unpack it first (BIOSUtilities' Dell PFS extractor), then scan the system BIOS it gives"},
    {"$_IFLASH"sv, false, "an Insyde iFlash update",
     "unpack it first (BIOSUtilities' Insyde iFlash extractor, or 7z x on the program)"},
    {"\r\n;!@InstallEnd@!\r\n"sv, false, "an Insyde self-extracting update",
     "unpack it first (7z x on the program), then scan the image inside"},
    {"$PACK\0\0\0"sv, false, "a Phoenix TDK packed update",
     "unpack it first (BIOSUtilities' Phoenix TDK extractor), then scan the image inside"},
    {"\x16\x04IM4P\x16\x04mefi"sv, false, "an Apple IM4P firmware payload",
     "unpack it first (an IM4P tool such as img4tool), then scan the EFI image inside"},
    {"pbzx"sv, true, "an Apple pbzx archive", "unpack it first, then scan the image inside"},
    {"MSCF\0\0\0\0"sv, true, "a Microsoft cabinet",
     "unpack it first (cabextract), then scan the "
     "firmware file inside"},
};

} // namespace

std::vector<std::string> RecogniseVendorFormats(View File) {
  std::vector<std::string> Lines;
  const std::string_view Whole = File.Text();
  for (const Wrapper &One : kWrappers) {
    size_t At = One.AtStart ? (Whole.substr(0, One.Magic.size()) == One.Magic ? 0 : Whole.npos)
                            : Whole.find(One.Magic);
    if (At != std::string_view::npos) {
      Lines.push_back(std::string("this is ") + One.Name + " (its mark at " + cli::Hex(At) +
                      "): " + One.Advice);
    }
  }
  return Lines;
}

std::string ExecutableAdvice(View File) {
  // A UEFI image itself never reaches this line: igd-rom's input reader takes it as an image.
  if (!pe::StartsLikePe(File.Bytes())) {
    return {};
  }
  return "this is a program (a Windows or UEFI executable), not a firmware image: vendors pack "
         "their updates as programs that hold the image; unpack it first (7z x, or the "
         "program's own option to extract the image)";
}

} // namespace firmware
