// SPDX-License-Identifier: BSD-2-Clause
#include "cli/Text.h"
#include "pe/ImageRules.h"
#include "pe/PeImage.h"
#include "rom/OptionRom.h"

#include <algorithm>
#include <cstring>

namespace rom {
namespace {

// The part of a PCI 3.0 data structure that older (2.x) ones share: everything up to the
// indicator byte and the word after it.
constexpr uint64_t kPcirCommonLength = 0x18;

using cli::Hex;

// The length is compared with what remains after Offset, because Offset + Length could wrap around
// for huge values. Testing Offset first keeps the subtraction from going below zero. In a ROM of
// 0x400 bytes, Offset 0x3f0 leaves 0x10, so a Length of 0x1c fails.
bool Has(std::span<const uint8_t> Rom, uint64_t Offset, uint64_t Length) {
  return Offset <= Rom.size() && Length <= Rom.size() - Offset;
}

// Checks the PE image an EFI ROM image carries, and that the ROM header tells the truth
// about it: firmware picks images by the header's machine and subsystem before it looks inside.
void CheckPe(std::span<const uint8_t> Rom, RomImage &Image) {
  const ExpansionRomHeader &Header = Image.Header;
  if (Header.EfiSignature != kEfiSignature) {
    Image.Problems.push_back("EFI signature is " + Hex(Header.EfiSignature) + ", not 0xef1");
    return;
  }
  uint64_t Initialized = uint64_t{Header.InitializationSize} * kUnitSize;
  if (Initialized > Image.Length()) {
    Image.Problems.push_back("initialization size " + Hex(Initialized) +
                             " exceeds the image length " + Hex(Image.Length()));
    Initialized = Image.Length();
  }
  if (Header.EfiImageHeaderOffset >= Initialized) {
    Image.Problems.push_back("EFI image offset " + Hex(Header.EfiImageHeaderOffset) +
                             " lies outside the initialized part of the image");
    return;
  }
  uint64_t End = std::min<uint64_t>(Image.Offset + Initialized, Rom.size());
  if (Image.Offset + Header.EfiImageHeaderOffset >= End) {
    Image.Problems.push_back("EFI image offset " + Hex(Header.EfiImageHeaderOffset) +
                             " lies past the end of the ROM");
    return;
  }
  Image.PeOffset = Image.Offset + Header.EfiImageHeaderOffset;
  Image.PeLength = End - Image.PeOffset;
  if (Header.CompressionType != kCompressionNone) {
    Image.PeUnchecked = true;
    Image.Notes.push_back("compressed (type " + std::to_string(Header.CompressionType) +
                          "): its PE header and signature are not checked");
    return;
  }
  pe::ParseResult Result = pe::Parse(Rom.subspan(Image.PeOffset, Image.PeLength));
  if (!Result.Parsed) {
    Image.Problems.push_back("PE image: " + Result.Error);
    return;
  }
  Image.Pe = std::move(Result.Parsed);
  const pe::Image &Pe = *Image.Pe;
  size_t Before = Image.Problems.size();
  if (Pe.Machine != pe::kMachineX64) {
    Image.Problems.push_back("PE machine " + Hex(Pe.Machine) + " is not x86-64 (0x8664)");
  }
  if (Pe.Subsystem != pe::kSubsystemEfiBootServiceDriver &&
      Pe.Subsystem != pe::kSubsystemEfiRuntimeDriver) {
    Image.Problems.push_back("PE subsystem " + std::to_string(Pe.Subsystem) +
                             " is not a boot-service (11) or runtime (12) driver");
  }
  if (Pe.Machine != Header.EfiMachineType || Pe.Subsystem != Header.EfiSubsystem) {
    Image.Problems.push_back("the ROM header's machine or subsystem differs from the PE header's");
  }
  Image.PeSound = Image.Problems.size() == Before;
  Image.Kind = Recognise(Pe);
  for (const std::string &Rule : pe::CheckUefiImage(Pe, Pe.Subsystem)) {
    Image.Notes.push_back(Rule);
  }
}

// Reads the image at Offset; false when the chain cannot be followed past it.
bool ReadImage(std::span<const uint8_t> Rom, uint64_t Offset, RomListing &Listing) {
  RomImage Image;
  Image.Offset = Offset;
  std::string Where = "at " + Hex(Offset) + ": ";
  if (!Has(Rom, Offset, sizeof(ExpansionRomHeader))) {
    Listing.Problems.push_back(Where + "truncated expansion ROM header");
    return false;
  }
  // Copied rather than cast, as the bytes at Offset need not be aligned for the header type.
  std::memcpy(&Image.Header, &Rom[Offset], sizeof(Image.Header));
  if (Image.Header.Signature != kRomSignature) {
    Listing.Problems.push_back(Where + "no 0x55AA expansion ROM signature");
    return false;
  }
  // The PCIR offset counts from the start of this image, not from the start of the ROM.
  uint64_t Pcir = Offset + Image.Header.PcirOffset;
  if (!Has(Rom, Pcir, kPcirCommonLength)) {
    Listing.Problems.push_back(Where + "PCI data structure lies beyond the end of the ROM");
    return false;
  }
  // The check above guarantees just the common part. Near the end of the ROM the copy is shortened
  // to the bytes left, and the fields after them keep the values Image started with.
  std::memcpy(&Image.Pcir, &Rom[Pcir], std::min<uint64_t>(sizeof(Image.Pcir), Rom.size() - Pcir));
  if (Image.Pcir.Signature != kPcirSignature) {
    Listing.Problems.push_back(Where + "no PCIR signature at the PCI data structure offset");
    return false;
  }
  // A length of 0 would leave Offset unchanged in Read, which would then read the same image
  // forever.
  if (Image.Pcir.ImageLength == 0) {
    Listing.Problems.push_back(Where + "image length is 0");
    return false;
  }
  // This counts against the image and does not stop the reading: both headers were readable, and
  // Read finds by itself that the next offset is past the end.
  if (!Has(Rom, Offset, Image.Length())) {
    Image.Problems.push_back("image length " + Hex(Image.Length()) +
                             " runs past the end of the ROM");
  }
  if (Image.Efi()) {
    CheckPe(Rom, Image);
  }
  // Images are added only here, so a return of true means Listing.Images is not empty, which Read
  // relies on when it calls back(). The failures above leave no image behind and are therefore
  // recorded in the listing.
  Listing.Images.push_back(std::move(Image));
  return true;
}

} // namespace

// The three bytes are stored lowest first: 00 00 02 gives 0x020000.
uint32_t RomImage::ClassCode() const {
  return uint32_t{Pcir.ClassCode[2]} << 16 | uint32_t{Pcir.ClassCode[1]} << 8 | Pcir.ClassCode[0];
}

// Notes do not count. An empty ROM is not sound either, since Read reports a truncated header for
// it.
bool RomListing::Sound() const {
  return Problems.empty() && std::all_of(Images.begin(), Images.end(), [](const RomImage &Image) {
           return Image.Problems.empty();
         });
}

RomListing Read(std::span<const uint8_t> Rom) {
  RomListing Listing;
  // Excess size is only reported; the images are still read.
  if (Rom.size() > kMaxRomSize) {
    Listing.Problems.push_back("the ROM is " + std::to_string(Rom.size()) +
                               " bytes; a PCI expansion ROM holds at most 16 MiB");
  }
  uint64_t Offset = 0;
  while (ReadImage(Rom, Offset, Listing)) {
    const RomImage &Image = Listing.Images.back();
    if (Image.Last()) {
      return Listing;
    }
    Offset += Image.Length();
    // Tested before the next ReadImage, so that a chain ending exactly at the ROM's end is
    // reported as lacking a last image rather than as a truncated header.
    if (Offset >= Rom.size()) {
      Listing.Problems.push_back("the ROM ends without an image flagged as the last one");
      return Listing;
    }
  }
  return Listing;
}

// Rom must be the one Image was read from, as the offsets refer to it. Without a parsed PE, as for
// a compressed image, the end of the file is unknown and the whole slot is returned.
std::vector<uint8_t> PeBytes(std::span<const uint8_t> Rom, const RomImage &Image) {
  std::span<const uint8_t> Pe = Rom.subspan(Image.PeOffset, Image.PeLength);
  if (!Image.Pe) {
    return {Pe.begin(), Pe.end()};
  }
  // The file ends with its last section or its certificates; what follows is padding.
  uint64_t End = Image.Pe->SizeOfHeaders;
  for (const pe::Section &Section : Image.Pe->Sections) {
    End = std::max<uint64_t>(End, uint64_t{Section.RawOffset} + Section.RawSize);
  }
  // Unlike the other directories, this one holds a file offset in its Rva field, so it can be
  // compared with the sections' raw ends. A table that was grown over the slot's padding brings
  // that padding into the result.
  pe::DataDirectory Certificates = Image.Pe->Directory(pe::kDirectorySecurity);
  if (Certificates.Size != 0) {
    End = std::max<uint64_t>(End, uint64_t{Certificates.Rva} + Certificates.Size);
  }
  // The sizes come from the image's own headers and may claim more than the slot holds.
  End = std::min<uint64_t>(End, Pe.size());
  return {Pe.begin(), Pe.begin() + static_cast<std::ptrdiff_t>(End)};
}

} // namespace rom
