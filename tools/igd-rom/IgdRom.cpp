// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/IgdRom.h"

#include "cli/CommandLine.h"
#include "cli/Files.h"
#include "cli/Numbers.h"
#include "cli/Text.h"
#include "igd-rom/FirmwareCommands.h"
#include "igd-rom/RomListing.h"
#include "igd-rom/TryRom.h"
#include "pe/Authenticode.h"
#include "pe/PeImage.h"
#include "rom/OptionRom.h"
#include "rom/SignedSlots.h"

#include <algorithm>
#include <optional>

namespace igdrom {

using rom::kCompressionNone;
using rom::kDefaultVendorId;
using rom::PackInput;
using rom::PackOptions;
using rom::PackResult;
using rom::Read;
using rom::RomImage;
using rom::RomListing;

namespace {

constexpr int kExitBadInput = 1;

constexpr const char *kUsage = "usage: igd-rom pack --device ID [--vendor ID] -o ROM IMAGE...\n"
                               "                    [--gop-from FIRMWARE [--gop-guid GUID]]\n"
                               "       igd-rom list [--cert CERT] ROM\n"
                               "       igd-rom extract [--force] -o FILE ROM INDEX\n"
                               "       igd-rom scan [--json] FIRMWARE\n"
                               "       igd-rom extract-gop [--gop-guid GUID] -o FILE FIRMWARE\n"
                               "       igd-rom try [--opregion FILE] [--device ID] ROM\n"
                               "       igd-rom --help | --version\n";

constexpr const char *kHelp =
    "Packs UEFI driver images into a PCI expansion ROM, for QEMU's romfile= option, and\n"
    "lists, checks and unpacks such ROMs; reads firmware images (BIOS updates, flash dumps,\n"
    "capsules) for the GOP driver to pack.\n"
    "\n"
    "  pack     one ROM image per IMAGE, in the order given; the last is flagged as last.\n"
    "           Each IMAGE must be a PE32+ boot-service (11) or runtime (12) driver for\n"
    "           x86-64. The ROM may hold at most 16 MiB. Warns when the images stand in an\n"
    "           order that cannot work (the graphics output driver before Quorvel or\n"
    "           Vantrel), when every image is Quorvel or Vantrel (no graphics output\n"
    "           driver), when an image is packed twice, or when the vendor is not 8086.\n"
    "    --device ID   the IGD's PCI device id, written into every image: hexadecimal, as\n"
    "                  3e92, or as lspci -nn prints the IGD's ids, 8086:3e92\n"
    "    --vendor ID   PCI vendor id (hexadecimal; default 8086)\n"
    "    -o ROM        the ROM file to write\n"
    "    --gop-from FIRMWARE  adds the GOP driver of a firmware file (a BIOS update, a flash\n"
    "                  dump, a capsule) as the last image, chosen as extract-gop chooses it\n"
    "    --gop-guid GUID      the file GUID of the GOP driver in FIRMWARE, as scan lists it\n"
    "  list     shows each image of ROM: offset, length, ids, class, code type, subsystem,\n"
    "           machine, compression, last-image flag, whether its PE header is sound\n"
    "           and whether it is signed (both unchecked for a compressed image), and which\n"
    "           of the project's drivers it is; exits with 1 when the ROM has faults. A\n"
    "           signed image's signature is checked over its slot as the ROM holds it,\n"
    "           padding included, as firmware that checks option ROM signatures checks it.\n"
    "    --cert CERT   also check that each image's signature verifies with CERT (PEM or\n"
    "                  DER), as firmware whose db holds CERT checks it; an unsigned image\n"
    "                  is then a fault too\n"
    "  extract  writes the PE image of image INDEX (0 is the first) of ROM to FILE; refuses\n"
    "           an image with faults (a truncated one, say) unless --force is given. A\n"
    "           signed image comes out as its slot holds it: its certificate table takes in\n"
    "           the slot's padding, which keeps the signature valid.\n"
    "  scan     lists every PE32 and TE image in FIRMWARE (a vendor's BIOS image or update, a\n"
    "           flash dump, a UEFI capsule, a firmware volume): file GUID, file type, name,\n"
    "           version, size, machine, subsystem, the path of volumes and sections that\n"
    "           holds it, and what makes it look like a GOP driver; then what it could not\n"
    "           read and a summary. Exits with 1 when FIRMWARE holds no image at all.\n"
    "    --json        the same as one JSON document\n"
    "  extract-gop  writes the GOP driver of FIRMWARE to FILE: the one x64 boot-service\n"
    "           driver that the signals point at (copies with the same bytes count as one),\n"
    "           or the image in the file --gop-guid names; otherwise lists the choices.\n"
    "  try      boots ROM before the real VM: QEMU (qemu-system-x86_64) and OVMF of the host,\n"
    "           a VM without the IGD in which the test application plays one, with ROM's\n"
    "           device id (or --device's) and an OpRegion (--opregion FILE, else opregion.bin\n"
    "           of this directory as igd-host opregion writes it, else a sample); says which\n"
    "           images of ROM loaded, whether a graphics driver bound to the played IGD, found\n"
    "           VANTREL_PROTOCOL and called GetVbtData and what it got, Quorvel's and Vantrel's\n"
    "           serial lines, and a verdict. No display engine is played: a driver that goes\n"
    "           on to the IGD's registers gets nothing from them. Exits with 1 when the VM\n"
    "           did not finish.\n"
    "    --timeout S   stop the VM after S seconds (default 120)\n"
    "    --work DIR    keep the VM's files and logs in DIR\n"
    "\n"
    "Options take their value as \"--device 3e92\" or \"--device=3e92\". A file named \"-\" is\n"
    "standard input (one IMAGE of pack, or the ROM of list and extract) or standard output\n"
    "(-o -); the lines that would go to standard output then go to standard error.\n"
    "\n"
    "For the IGD, pack Quorvel.efi, Vantrel.efi and then the graphics output driver, with the\n"
    "IGD's own device id (lspci -nn -s 00:02.0 shows it). pack keeps the signatures of signed\n"
    "images valid in their slots (the slot's padding goes into the certificate table, which\n"
    "the signature's hash leaves out) and warns when signed and unsigned images are mixed.\n";

constexpr cli::Option kPackOptions[] = {
    {"--device"}, {"--vendor"}, {"--output", true, "-o"}, {"--gop-from"}, {"--gop-guid"}};
constexpr cli::Option kListOptions[] = {{"--output", true, "-o"}, {"--cert"}};
constexpr cli::Option kExtractOptions[] = {{"--output", true, "-o"}, {"--force", false}};
constexpr cli::Option kScanOptions[] = {{"--json", false}};
constexpr cli::Option kExtractGopOptions[] = {{"--output", true, "-o"}, {"--gop-guid"}};

std::optional<size_t> ParseIndex(const std::string &Text) {
  if (Text.empty() || Text.size() > 6 ||
      Text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoul(Text);
}

constexpr cli::ToolUsage kTool{"igd-rom", kUsage, kHelp};
constexpr const char *kGopGuidUsage =
    "--gop-guid names a GUID such as 7755CA7B-CA8F-43C5-889B-E1F59A93D575";

// Where a command's report goes: standard output, unless the command writes its file there.
std::ostream &ReportStream(const cli::Arguments &Line, std::ostream &Out, std::ostream &Err) {
  return Line.Value("--output") == cli::kStandardStream ? Err : Out;
}

std::optional<std::vector<uint8_t>> ReadInput(const std::string &Path, std::ostream &Err) {
  std::string Error;
  auto Bytes = cli::ReadInput(Path, Error);
  if (!Bytes) {
    Err << "igd-rom: " << Error << "\n";
  }
  return Bytes;
}

bool WriteOutput(const std::string &Path, const std::vector<uint8_t> &Bytes, std::ostream &Err) {
  std::string Error;
  if (!cli::WriteOutput(Path, Bytes, Error)) {
    Err << "igd-rom: " << Error << "\n";
    return false;
  }
  return true;
}

// A ROM to be listed or unpacked, read whole; a driver image or a host library given instead
// is named as what it is.
std::optional<std::vector<uint8_t>> ReadRom(const std::string &Path, std::ostream &Err) {
  auto Rom = ReadInput(Path, Err);
  if (!Rom) {
    return std::nullopt;
  }
  if (pe::StartsLikePe(*Rom)) {
    Err << "igd-rom: " << cli::InputName(Path)
        << " is a UEFI image, not an option ROM (igd-rom pack makes a ROM of it)\n";
    return std::nullopt;
  }
  if (pe::StartsLikeElf(*Rom)) {
    Err << "igd-rom: " << cli::InputName(Path)
        << " is an ELF file (a host build, such as Quorvel.so), not an option ROM\n";
    return std::nullopt;
  }
  return Rom;
}

// --gop-guid's GUID, when the option is given; false when its value is no GUID.
bool GopGuidOption(const cli::Arguments &Line, std::optional<firmware::Guid> &Guid) {
  if (!Line.Has("--gop-guid")) {
    return true;
  }
  Guid = firmware::Guid::Parse(*Line.Value("--gop-guid"));
  return Guid.has_value();
}

int Pack(const cli::Arguments &Line, std::ostream &Out, std::ostream &Err) {
  std::optional<std::string> Device = Line.Value("--device");
  std::optional<std::string> Output = Line.Value("--output");
  std::optional<std::string> GopFrom = Line.Value("--gop-from");
  if (!Device || !Output || (Line.Operands.empty() && !GopFrom)) {
    return cli::UsageError(kTool, "pack needs --device, -o and at least one image", Err);
  }
  if (std::count(Line.Operands.begin(), Line.Operands.end(), cli::kStandardStream) +
          (GopFrom == cli::kStandardStream) >
      1) {
    return cli::UsageError(kTool, "standard input (-) can be only one of the images", Err);
  }
  std::optional<firmware::Guid> GopGuid;
  if (!GopGuidOption(Line, GopGuid) || (Line.Has("--gop-guid") && !GopFrom)) {
    return cli::UsageError(kTool, std::string(kGopGuidUsage) + ", with --gop-from", Err);
  }
  PackOptions Options;
  std::string Error;
  std::optional<uint16_t> DeviceId = cli::ParseIgdDeviceId("--device", *Device, Error);
  if (!DeviceId) {
    return cli::UsageError(kTool, Error, Err);
  }
  std::optional<uint16_t> VendorId =
      Line.Has("--vendor") ? cli::ParsePciId("--vendor", *Line.Value("--vendor"), Error)
                           : kDefaultVendorId;
  if (!VendorId) {
    return cli::UsageError(kTool, Error, Err);
  }
  // "--device 8086:3e92" names the vendor too; a --vendor that says otherwise is a mistake.
  if (Device->find(':') != std::string::npos && *VendorId != cli::kIntelVendorId) {
    return cli::UsageError(kTool,
                           "--device " + *Device + " names vendor 8086 and --vendor " +
                               *Line.Value("--vendor") + " another: give only one of them",
                           Err);
  }
  Options.DeviceId = *DeviceId;
  Options.VendorId = *VendorId;
  std::vector<PackInput> Inputs;
  for (const std::string &Path : Line.Operands) {
    auto Bytes = ReadInput(Path, Err);
    if (!Bytes) {
      return kExitBadInput;
    }
    Inputs.push_back({cli::InputName(Path), std::move(*Bytes)});
  }
  if (GopFrom) {
    std::optional<PackInput> Gop =
        GopFromFirmware(*GopFrom, GopGuid, ReportStream(Line, Out, Err), Err);
    if (!Gop) {
      return kExitBadInput;
    }
    Inputs.push_back(std::move(*Gop));
  }
  PackResult Result = rom::Pack(Inputs, Options);
  for (const std::string &Note : Result.Notes) {
    Err << "igd-rom: warning: " << Note << "\n";
  }
  if (Result.Rom.empty()) {
    Err << "igd-rom: " << Result.Error << "\n";
    return kExitBadInput;
  }
  if (!WriteOutput(*Output, Result.Rom, Err)) {
    return kExitBadInput;
  }
  ReportStream(Line, Out, Err) << cli::OutputName(*Output) << ": "
                               << cli::Counted(Result.Rom.size(), "byte") << ", "
                               << cli::Counted(Inputs.size(), "image") << "\n";
  return 0;
}

int List(const cli::Arguments &Line, std::ostream &Out, std::ostream &Err) {
  if (Line.Operands.size() != 1 || Line.Has("--output")) {
    return cli::UsageError(kTool, "list takes one ROM and no options but --cert", Err);
  }
  pe::TrustedCertificate Trusted;
  std::optional<std::string> Cert = Line.Value("--cert");
  if (Cert) {
    std::string Error;
    Trusted = pe::LoadCertificate(*Cert, Error);
    if (!Trusted) {
      Err << "igd-rom: " << Error << "\n";
      return kExitBadInput;
    }
  }
  auto Rom = ReadRom(Line.Operands[0], Err);
  if (!Rom) {
    return kExitBadInput;
  }
  RomListing Listing = Read(*Rom);
  CheckSlotSignatures(*Rom, Listing, Trusted.get(), Cert.value_or(""));
  ShowListing(cli::InputName(Line.Operands[0]), *Rom, Listing, Out);
  return Listing.Sound() ? 0 : kExitBadInput;
}

int Extract(const cli::Arguments &Line, std::ostream &Out, std::ostream &Err) {
  std::optional<std::string> Output = Line.Value("--output");
  if (Line.Operands.size() != 2 || !Output) {
    return cli::UsageError(kTool, "extract needs -o, a ROM and an image index", Err);
  }
  std::optional<size_t> Index = ParseIndex(Line.Operands[1]);
  if (!Index) {
    return cli::UsageError(kTool, "the image index must be a decimal number", Err);
  }
  const std::string RomName = cli::InputName(Line.Operands[0]);
  auto Rom = ReadRom(Line.Operands[0], Err);
  if (!Rom) {
    return kExitBadInput;
  }
  RomListing Listing = Read(*Rom);
  if (*Index >= Listing.Images.size()) {
    Err << "igd-rom: " << RomName << " has no image " << *Index << " (it has "
        << cli::Counted(Listing.Images.size(), "image") << ")\n";
    return kExitBadInput;
  }
  const RomImage &Image = Listing.Images[*Index];
  if (!Image.Efi() || Image.PeLength == 0 || Image.Header.CompressionType != kCompressionNone) {
    Err << "igd-rom: image " << *Index << " holds no uncompressed EFI image\n";
    return kExitBadInput;
  }
  if (!Image.Problems.empty()) {
    const bool Force = Line.Has("--force");
    Err << "igd-rom: " << (Force ? "warning: " : "") << "image " << *Index << " of " << RomName
        << " has faults: " << Image.Problems.front()
        << (Force ? "; writing what there is" : "; --force writes what there is") << "\n";
    if (!Force) {
      return kExitBadInput;
    }
  }
  std::vector<uint8_t> Pe = PeBytes(*Rom, Image);
  if (!WriteOutput(*Output, Pe, Err)) {
    return kExitBadInput;
  }
  ReportStream(Line, Out, Err) << cli::OutputName(*Output) << ": image " << *Index << ", "
                               << cli::Counted(Pe.size(), "byte") << "\n";
  return 0;
}

int Scan(const cli::Arguments &Line, std::ostream &Out, std::ostream &Err) {
  if (Line.Operands.size() != 1) {
    return cli::UsageError(kTool, "scan takes one firmware file", Err);
  }
  return ScanFirmwareFile(Line.Operands[0], Line.Has("--json"), Out, Err);
}

int ExtractGop(const cli::Arguments &Line, std::ostream &Out, std::ostream &Err) {
  std::optional<std::string> Output = Line.Value("--output");
  std::optional<firmware::Guid> GopGuid;
  if (Line.Operands.size() != 1 || !Output) {
    return cli::UsageError(kTool, "extract-gop needs -o and one firmware file", Err);
  }
  if (!GopGuidOption(Line, GopGuid)) {
    return cli::UsageError(kTool, kGopGuidUsage, Err);
  }
  std::ostream &Report = ReportStream(Line, Out, Err);
  std::optional<PackInput> Gop = GopFromFirmware(Line.Operands[0], GopGuid, Report, Err);
  if (!Gop || !WriteOutput(*Output, Gop->Bytes, Err)) {
    return kExitBadInput;
  }
  Report << cli::OutputName(*Output) << ": " << cli::Counted(Gop->Bytes.size(), "byte") << "\n";
  return 0;
}

int Try(const cli::Arguments &Line, std::ostream &Out, std::ostream &Err) {
  return TryRom(Line, kTool, Out, Err);
}

struct Command {
  const char *Name;
  std::span<const cli::Option> Options;
  int (*Run)(const cli::Arguments &, std::ostream &, std::ostream &);
};

constexpr Command kCommands[] = {
    {"pack", kPackOptions, Pack},
    {"list", kListOptions, List},
    {"extract", kExtractOptions, Extract},
    {"scan", kScanOptions, Scan},
    {"extract-gop", kExtractGopOptions, ExtractGop},
    {"try", kTryOptions, Try},
};

} // namespace

int RunIgdRom(const std::vector<std::string> &Args, std::ostream &Out, std::ostream &Err) {
  if (Args.empty()) {
    return cli::UsageError(kTool, "name a command: pack, list, extract, scan, extract-gop or try",
                           Err);
  }
  const Command *Chosen = nullptr;
  for (const Command &One : kCommands) {
    Chosen = Args[0] == One.Name ? &One : Chosen;
  }
  std::span<const std::string> Rest(Args);
  cli::Arguments Line =
      cli::Parse(Chosen != nullptr ? Rest.subspan(1) : Rest,
                 Chosen != nullptr ? Chosen->Options : std::span<const cli::Option>{});
  if (!Line.Error.empty() && (Chosen != nullptr || Args[0].rfind('-', 0) == 0)) {
    return cli::UsageError(
        kTool, Chosen != nullptr ? std::string(Chosen->Name) + ": " + Line.Error : Line.Error, Err);
  }
  if (Line.Help || Args[0] == "help") {
    Out << kTool.Usage << "\n" << kTool.Help;
    return 0;
  }
  if (Line.Version) {
    Out << cli::VersionLine("igd-rom") << "\n";
    return 0;
  }
  if (Chosen == nullptr) {
    return cli::UsageError(kTool, "unknown command " + Args[0], Err);
  }
  return Chosen->Run(Line, Out, Err);
}

} // namespace igdrom
