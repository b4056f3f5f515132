// SPDX-License-Identifier: BSD-2-Clause
#include "bytes/LittleEndianFields.h"
#include "bytes/View.h"
#include "cli/Text.h"
#include "decompress/Decompress.h"
#include "firmware/FirmwareScan.h"
#include "pe/ImageHeadline.h"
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

// A compressed image may decode to no more than the firmware reader decodes of a whole file.
const uint64_t kMaxDecoded = firmware::ScanLimits{}.MaxDecoded;

bool Has(std::span<const uint8_t> Rom, uint64_t Offset, uint64_t Length) {
  return Offset <= Rom.size() && Length <= Rom.size() - Offset;
}

// Decodes an image stored with the UEFI standard's compression. The standard names one
// algorithm, but compressors write either of its two variants and nothing says which, so the
// one whose output is a PE image is taken; the first is freed before the second is tried. Every
// attempt is charged the size its header promises, taken or not, against what is left of the
// whole ROM's budget, so that a ROM of many images cannot make the decoder work without end.
bool Decode(std::span<const uint8_t> Stored, RomImage &Image, uint64_t &Spent) {
  const uint64_t Promised = Stored.size() >= 8 ? bytes::Get<uint32_t>(Stored, 4) : 0;
  std::string Reasons[2];
  size_t Tried = 0;
  for (decompress::EfiVariant Variant :
       {decompress::EfiVariant::Efi11, decompress::EfiVariant::Tiano}) {
    if (Promised > kMaxDecoded - Spent) {
      Image.Problems.push_back("compressed (type 1) to " + std::to_string(Promised) +
                               " bytes, more than the " + std::to_string(kMaxDecoded - Spent) +
                               " left of the " + std::to_string(kMaxDecoded) +
                               " bytes that igd-rom decodes of one ROM: it is not decoded");
      return false;
    }
    Spent += Promised;
    decompress::Decoded Out = decompress::DecodeEfi(Stored, Variant, kMaxDecoded);
    if (Out && pe::StartsLikePe(*Out)) {
      Image.Decoded = std::move(Out).Value();
      // A stream that decoded has its 8-byte header: the compressed size, then the decoded one.
      Image.StreamLength = uint64_t{bytes::Get<uint32_t>(Stored, 0)} + 8;
      return true;
    }
    Reasons[Tried++] = Out.Ok() ? "it decodes to no PE image" : Out.Reason();
  }
  // Most faults (a header that does not fit, say) refuse both variants for the same reason.
  Image.Problems.push_back("compressed (type 1) and does not decode: " +
                           (Reasons[0] == Reasons[1]
                                ? Reasons[0]
                                : "as EFI 1.1, " + Reasons[0] + "; as Tiano, " + Reasons[1]));
  return false;
}

// Checks the PE image an EFI ROM image carries, and that the ROM header tells the truth
// about it: firmware picks images by the header's machine and subsystem before it looks inside.
void CheckPe(std::span<const uint8_t> Rom, RomImage &Image, uint64_t &Spent) {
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
  std::span<const uint8_t> Stored = bytes::Within(Rom, Image.PeOffset, Image.PeLength);
  if (Header.CompressionType == kCompressionEfi) {
    if (!Decode(Stored, Image, Spent)) {
      return;
    }
  } else if (Header.CompressionType != kCompressionNone) {
    Image.PeUnchecked = true;
    Image.Notes.push_back("compressed (type " + std::to_string(Header.CompressionType) +
                          ", not the UEFI standard's 1): its PE header and signature are not "
                          "checked");
    return;
  }
  pe::ParseResult Result = pe::Parse(Image.Compressed() ? Image.Decoded : Stored);
  if (!Result) {
    Image.Problems.push_back("PE image" + std::string(Image.Compressed() ? " (decoded)" : "") +
                             ": " + Result.Reason());
    return;
  }
  Image.Pe = std::move(Result).Value();
  const pe::Image &Pe = *Image.Pe;
  size_t Before = Image.Problems.size();
  if (Pe.Machine != pe::kMachineX64) {
    Image.Problems.push_back("PE machine " + Hex(Pe.Machine) + " is not x86-64 (0x8664): " +
                             pe::MachineAdvice(Pe.Machine, "this image"));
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
  std::memcpy(&Image.Header, bytes::Within(Rom, Offset, sizeof(Image.Header)).data(),
              sizeof(Image.Header));
  if (Image.Header.Signature != kRomSignature) {
    Listing.Problems.push_back(Where + "no 0x55AA expansion ROM signature");
    return false;
  }
  uint64_t Pcir = Offset + Image.Header.PcirOffset;
  if (!Has(Rom, Pcir, kPcirCommonLength)) {
    Listing.Problems.push_back(Where + "PCI data structure lies beyond the end of the ROM");
    return false;
  }
  std::span<const uint8_t> Stored = bytes::View(Rom).From(Pcir).Bytes();
  std::memcpy(&Image.Pcir, Stored.data(), std::min<uint64_t>(sizeof(Image.Pcir), Stored.size()));
  if (Image.Pcir.Signature != kPcirSignature) {
    Listing.Problems.push_back(Where + "no PCIR signature at the PCI data structure offset");
    return false;
  }
  if (Image.Pcir.ImageLength == 0) {
    Listing.Problems.push_back(Where + "image length is 0");
    return false;
  }
  if (!Has(Rom, Offset, Image.Length())) {
    Image.Problems.push_back("image length " + Hex(Image.Length()) +
                             " runs past the end of the ROM");
  }
  if (Image.Efi()) {
    CheckPe(Rom, Image, Listing.Decoded);
  }
  Listing.Images.push_back(std::move(Image));
  return true;
}

// What keeps a ROM whose chain reads well from being of use, or is odd in it.
void NoteRom(std::span<const uint8_t> Rom, RomListing &Listing) {
  if (Listing.Images.empty()) {
    return;
  }
  if (std::none_of(Listing.Images.begin(), Listing.Images.end(),
                   [](const RomImage &Image) { return Image.Efi(); })) {
    Listing.Notes.push_back("every image is legacy (BIOS) or other non-EFI code: OVMF starts no "
                            "image from it; a GOP driver for OVMF is an EFI image");
  }
  const RomImage &First = Listing.Images.front();
  for (size_t Index = 1; Index < Listing.Images.size(); Index++) {
    const PciDataStructure30 &Ids = Listing.Images[Index].Pcir;
    if (Ids.VendorId != First.Pcir.VendorId || Ids.DeviceId != First.Pcir.DeviceId) {
      Listing.Notes.push_back("image " + std::to_string(Index) + " names vendor " +
                              Hex(Ids.VendorId, 4) + " device " + Hex(Ids.DeviceId, 4) +
                              ", image 0 vendor " + Hex(First.Pcir.VendorId, 4) + " device " +
                              Hex(First.Pcir.DeviceId, 4) +
                              ": firmware may pass over an image whose ids are not its device's");
    }
  }
  const RomImage &Last = Listing.Images.back();
  if (Last.Last() && Listing.End < Rom.size()) {
    std::span<const uint8_t> After = bytes::View(Rom).From(Listing.End).Bytes();
    bool Padding = std::all_of(After.begin(), After.end(),
                               [&After](uint8_t Byte) { return Byte == After.front(); });
    Listing.Notes.push_back(cli::Counted(After.size(), "byte") + " after the last image, from " +
                            Hex(Listing.End) +
                            (Padding ? ": padding (all " + Hex(After.front(), 2) + ")" : ": data") +
                            " that firmware does not read");
  }
}

void ReadChain(std::span<const uint8_t> Rom, RomListing &Listing) {
  uint64_t Offset = 0;
  while (ReadImage(Rom, Offset, Listing)) {
    const RomImage &Image = Listing.Images.back();
    Offset += Image.Length();
    Listing.End = Offset;
    if (Image.Last()) {
      return;
    }
    if (Offset >= Rom.size()) {
      Listing.Problems.push_back("the ROM ends without an image flagged as the last one");
      return;
    }
  }
}

} // namespace

uint32_t RomImage::ClassCode() const {
  return uint32_t{Pcir.ClassCode[2]} << 16 | uint32_t{Pcir.ClassCode[1]} << 8 | Pcir.ClassCode[0];
}

bool RomListing::Sound() const {
  return Problems.empty() && std::all_of(Images.begin(), Images.end(), [](const RomImage &Image) {
           return Image.Problems.empty();
         });
}

RomListing Read(std::span<const uint8_t> Rom) {
  RomListing Listing;
  if (Rom.size() > kMaxRomSize) {
    Listing.Problems.push_back("the ROM is " + std::to_string(Rom.size()) +
                               " bytes; a PCI expansion ROM holds at most 16 MiB");
  }
  ReadChain(Rom, Listing);
  NoteRom(Rom, Listing);
  return Listing;
}

std::vector<uint8_t> StoredBytes(std::span<const uint8_t> Rom, const RomImage &Image) {
  std::span<const uint8_t> Stored = bytes::Within(Rom, Image.PeOffset, Image.PeLength);
  return {Stored.begin(), Stored.end()};
}

std::vector<uint8_t> PeBytes(std::span<const uint8_t> Rom, const RomImage &Image) {
  if (Image.Compressed() && !Image.Decoded.empty()) {
    return Image.Decoded;
  }
  std::span<const uint8_t> Pe = bytes::Within(Rom, Image.PeOffset, Image.PeLength);
  if (!Image.Pe) {
    return {Pe.begin(), Pe.end()};
  }
  // The file ends with its last section or its certificates; what follows is padding.
  uint64_t End = Image.Pe->SizeOfHeaders;
  for (const pe::Section &Section : Image.Pe->Sections) {
    End = std::max<uint64_t>(End, uint64_t{Section.RawOffset} + Section.RawSize);
  }
  pe::DataDirectory Certificates = Image.Pe->Directory(pe::kDirectorySecurity);
  if (Certificates.Size != 0) {
    End = std::max<uint64_t>(End, uint64_t{Certificates.Rva} + Certificates.Size);
  }
  std::span<const uint8_t> Kept = bytes::Within(Pe, 0, std::min<uint64_t>(End, Pe.size()));
  return {Kept.begin(), Kept.end()};
}

} // namespace rom
