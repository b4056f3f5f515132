#include "igd-rom/IgdRom.h"

#include "pe/Authenticode.h"
#include "pe/PeImage.h"
#include "rom/OptionRom.h"
#include "rom/SignedSlots.h"

#include <cstdio>
#include <fstream>
#include <optional>

namespace rom {
namespace {

constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

constexpr const char *kUsage = "usage: igd-rom pack --device ID [--vendor ID] -o ROM IMAGE...\n"
                               "       igd-rom list [--cert CERT] ROM\n"
                               "       igd-rom extract -o FILE ROM INDEX\n"
                               "       igd-rom --help\n";

constexpr const char *kHelp =
    "Packs UEFI driver images into a PCI expansion ROM, for QEMU's romfile= option, and\n"
    "lists, checks and unpacks such ROMs.\n"
    "\n"
    "  pack     one ROM image per IMAGE, in the order given; the last is flagged as last.\n"
    "           Each IMAGE must be a PE32+ boot-service (11) or runtime (12) driver for\n"
    "           x86-64. The ROM may hold at most 16 MiB.\n"
    "    --device ID   PCI device id written into every image (hexadecimal, e.g. 3e92)\n"
    "    --vendor ID   PCI vendor id (hexadecimal; default 8086)\n"
    "    -o ROM        the ROM file to write\n"
    "  list     shows each image of ROM: offset, length, ids, class, code type, subsystem,\n"
    "           machine, compression, last-image flag, whether its PE header is sound and\n"
    "           whether it is signed; exits with 1 when the ROM has faults. A signed image's\n"
    "           signature is checked over its slot as the ROM holds it, padding included, as\n"
    "           firmware that checks option ROM signatures checks it.\n"
    "    --cert CERT   also check that each image's signature verifies with CERT (PEM or\n"
    "                  DER), as firmware whose db holds CERT checks it; an unsigned image\n"
    "                  is then a fault too\n"
    "  extract  writes the PE image of image INDEX (0 is the first) of ROM to FILE. A signed\n"
    "           image comes out as its slot holds it: its certificate table takes in the\n"
    "           slot's padding, which keeps the signature valid.\n"
    "\n"
    "For the IGD, pack Quorvel.efi, Vantrel.efi and then the graphics output driver, with the\n"
    "IGD's own device id (lspci -nn -s 00:02.0 shows it). pack keeps the signatures of signed\n"
    "images valid in their slots (the slot's padding goes into the certificate table, which\n"
    "the signature's hash leaves out) and warns when signed and unsigned images are mixed.\n";

std::string Hex(uint64_t Value, int Digits = 0) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%0*llx", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

// A 16-bit id in hexadecimal, with or without 0x, as lspci prints them.
std::optional<uint16_t> ParseId(const std::string &Text) {
  std::string Digits = Text.rfind("0x", 0) == 0 || Text.rfind("0X", 0) == 0 ? Text.substr(2) : Text;
  if (Digits.empty() || Digits.size() > 4 ||
      Digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(std::stoul(Digits, nullptr, 16));
}

std::optional<size_t> ParseIndex(const std::string &Text) {
  if (Text.empty() || Text.size() > 6 ||
      Text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoul(Text);
}

bool WriteFile(const std::string &Path, const std::vector<uint8_t> &Bytes, std::ostream &Err) {
  std::ofstream Stream(Path, std::ios::binary | std::ios::trunc);
  Stream.write(reinterpret_cast<const char *>(Bytes.data()),
               static_cast<std::streamsize>(Bytes.size()));
  Stream.close();
  if (!Stream) {
    Err << "igd-rom: cannot write " << Path << "\n";
    return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> ReadInput(const std::string &Path, std::ostream &Err) {
  std::string Error;
  auto Bytes = pe::ReadFile(Path, Error);
  if (!Bytes) {
    Err << "igd-rom: " << Error << "\n";
  }
  return Bytes;
}

int UsageError(const std::string &Message, std::ostream &Err) {
  Err << "igd-rom: " << Message << "\n" << kUsage;
  return kExitUsage;
}

// The options of a command and its remaining words, in order.
struct CommandLine {
  std::optional<std::string> Device;
  std::optional<std::string> Vendor;
  std::optional<std::string> Output;
  std::optional<std::string> Cert;
  std::vector<std::string> Operands;
  std::string Error;
};

CommandLine Split(const std::vector<std::string> &Args) {
  CommandLine Line;
  for (size_t Index = 1; Index < Args.size(); Index++) {
    const std::string &Word = Args[Index];
    std::optional<std::string> *Option = Word == "--device"                   ? &Line.Device
                                         : Word == "--vendor"                 ? &Line.Vendor
                                         : Word == "-o" || Word == "--output" ? &Line.Output
                                         : Word == "--cert"                   ? &Line.Cert
                                                                              : nullptr;
    if (Option == nullptr) {
      if (Word.size() > 1 && Word[0] == '-') {
        Line.Error = "unknown option " + Word;
        return Line;
      }
      Line.Operands.push_back(Word);
      continue;
    }
    if (Index + 1 == Args.size()) {
      Line.Error = Word + " needs a value";
      return Line;
    }
    *Option = Args[++Index];
  }
  return Line;
}

int Pack(const CommandLine &Line, std::ostream &Out, std::ostream &Err) {
  if (!Line.Device || !Line.Output || Line.Operands.empty() || Line.Cert) {
    return UsageError("pack needs --device, -o and at least one image, and takes no --cert", Err);
  }
  PackOptions Options;
  std::optional<uint16_t> Device = ParseId(*Line.Device);
  std::optional<uint16_t> Vendor = Line.Vendor ? ParseId(*Line.Vendor) : kDefaultVendorId;
  if (!Device || !Vendor) {
    return UsageError("an id must be 1 to 4 hexadecimal digits", Err);
  }
  Options.DeviceId = *Device;
  Options.VendorId = *Vendor;
  std::vector<PackInput> Inputs;
  for (const std::string &Path : Line.Operands) {
    auto Bytes = ReadInput(Path, Err);
    if (!Bytes) {
      return kExitBadInput;
    }
    Inputs.push_back({Path, std::move(*Bytes)});
  }
  PackResult Result = rom::Pack(Inputs, Options);
  for (const std::string &Note : Result.Notes) {
    Err << "igd-rom: warning: " << Note << "\n";
  }
  if (Result.Rom.empty()) {
    Err << "igd-rom: " << Result.Error << "\n";
    return kExitBadInput;
  }
  if (!WriteFile(*Line.Output, Result.Rom, Err)) {
    return kExitBadInput;
  }
  Out << *Line.Output << ": " << Inputs.size() << " images, " << Result.Rom.size() << " bytes\n";
  return 0;
}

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

std::string SubsystemName(uint16_t Subsystem) {
  switch (Subsystem) {
  case pe::kSubsystemEfiApplication:
    return "application";
  case pe::kSubsystemEfiBootServiceDriver:
    return "boot-service-driver";
  case pe::kSubsystemEfiRuntimeDriver:
    return "runtime-driver";
  default:
    return "other";
  }
}

std::string SignedField(const RomImage &Image) {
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
        << SubsystemName(Image.Header.EfiSubsystem) << ")"
        << " machine=" << Hex(Image.Header.EfiMachineType, 4)
        << " compression=" << Image.Header.CompressionType
        << " pe=" << (Image.PeSound ? "sound" : "unsound") << " signed=" << SignedField(Image);
  }
  Out << " last=" << (Image.Last() ? "yes" : "no") << "\n";
  for (const std::string &Problem : Image.Problems) {
    Out << "  problem: " << Problem << "\n";
  }
  for (const std::string &Note : Image.Notes) {
    Out << "  note: " << Note << "\n";
  }
}

int List(const CommandLine &Line, std::ostream &Out, std::ostream &Err) {
  if (Line.Operands.size() != 1 || Line.Device || Line.Vendor || Line.Output) {
    return UsageError("list takes one ROM and no options but --cert", Err);
  }
  pe::TrustedCertificate Trusted;
  if (Line.Cert) {
    std::string Error;
    Trusted = pe::LoadCertificate(*Line.Cert, Error);
    if (!Trusted) {
      Err << "igd-rom: " << Error << "\n";
      return kExitBadInput;
    }
  }
  auto Rom = ReadInput(Line.Operands[0], Err);
  if (!Rom) {
    return kExitBadInput;
  }
  RomListing Listing = Read(*Rom);
  CheckSlotSignatures(*Rom, Listing, Trusted.get(), Line.Cert.value_or(""));
  Out << Line.Operands[0] << ": " << Rom->size() << " bytes, " << Listing.Images.size()
      << " images\n";
  for (size_t Index = 0; Index < Listing.Images.size(); Index++) {
    ListImage(Index, Listing.Images[Index], Out);
  }
  for (const std::string &Problem : Listing.Problems) {
    Out << "problem: " << Problem << "\n";
  }
  Out << (Listing.Sound() ? "ROM is sound\n" : "ROM has faults\n");
  return Listing.Sound() ? 0 : kExitBadInput;
}

int Extract(const CommandLine &Line, std::ostream &Out, std::ostream &Err) {
  if (Line.Operands.size() != 2 || !Line.Output || Line.Device || Line.Vendor || Line.Cert) {
    return UsageError("extract needs -o, a ROM and an image index", Err);
  }
  std::optional<size_t> Index = ParseIndex(Line.Operands[1]);
  if (!Index) {
    return UsageError("the image index must be a decimal number", Err);
  }
  auto Rom = ReadInput(Line.Operands[0], Err);
  if (!Rom) {
    return kExitBadInput;
  }
  RomListing Listing = Read(*Rom);
  if (*Index >= Listing.Images.size()) {
    Err << "igd-rom: " << Line.Operands[0] << " has no image " << *Index << " (it has "
        << Listing.Images.size() << ")\n";
    return kExitBadInput;
  }
  const RomImage &Image = Listing.Images[*Index];
  if (!Image.Efi() || Image.PeLength == 0 || Image.Header.CompressionType != kCompressionNone) {
    Err << "igd-rom: image " << *Index << " holds no uncompressed EFI image\n";
    return kExitBadInput;
  }
  std::vector<uint8_t> Pe = PeBytes(*Rom, Image);
  if (!WriteFile(*Line.Output, Pe, Err)) {
    return kExitBadInput;
  }
  Out << *Line.Output << ": image " << *Index << ", " << Pe.size() << " bytes\n";
  return 0;
}

} // namespace

int RunIgdRom(const std::vector<std::string> &Args, std::ostream &Out, std::ostream &Err) {
  if (Args.empty()) {
    Err << kUsage;
    return kExitUsage;
  }
  if (Args[0] == "--help" || Args[0] == "-h" || Args[0] == "help") {
    Out << kUsage << "\n" << kHelp;
    return 0;
  }
  CommandLine Line = Split(Args);
  if (!Line.Error.empty()) {
    return UsageError(Line.Error, Err);
  }
  if (Args[0] == "pack") {
    return Pack(Line, Out, Err);
  }
  if (Args[0] == "list") {
    return List(Line, Out, Err);
  }
  if (Args[0] == "extract") {
    return Extract(Line, Out, Err);
  }
  return UsageError("unknown command " + Args[0], Err);
}

} // namespace rom
