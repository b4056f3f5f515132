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

#include <sys/stat.h>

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

// Parses one igd-rom command line and runs the command it names. RunIgdRom looks the first
// argument up in kCommands, parses the rest with that command's own option table and passes the
// result to the handler in the same row. A handler checks its operands and options first and
// answers a mistake there through cli::UsageError; an input that fails later gives kExitBadInput.
// ROMs and driver images are read by ReadInput or ReadRom and files are written by WriteOutput,
// which print their own errors, so a handler only has to return.
constexpr int kExitBadInput = 1;

constexpr const char *kUsage =
    "usage: igd-rom pack --device ID [--vendor ID] -o ROM IMAGE...\n"
    "                    [--gop-from FILE [--gop-guid GUID | --rom-image INDEX]]\n"
    "       igd-rom list [--cert CERT] ROM\n"
    "       igd-rom extract [--force] [--raw] -o FILE ROM INDEX\n"
    "       igd-rom scan [--json] FILE\n"
    "       igd-rom extract-gop [--gop-guid GUID | --rom-image INDEX]"
    " -o FILE FILE\n"
    "       igd-rom try [--opregion FILE] [--device ID] [--timeout S] [--work DIR] ROM\n"
    "       igd-rom --help | --version\n";

constexpr const char *kHelp =
    "Packs UEFI driver images into a PCI expansion ROM, for QEMU's romfile= option, and\n"
    "lists, checks and unpacks such ROMs; reads firmware images (BIOS updates, flash dumps,\n"
    "capsules), option ROMs (a graphics card's ROM dump, a ROM igd-rom made) and bare UEFI\n"
    "images for the GOP driver to pack.\n"
    "\n"
    "  pack     one ROM image per IMAGE, in the order given; the last is flagged as last.\n"
    "           Each IMAGE must be a PE32+ boot-service (11) or runtime (12) driver for\n"
    "           x86-64, written uncompressed. The ROM may hold at most 16 MiB. Warns when the\n"
    "           images stand in an order that cannot work (the graphics output driver before\n"
    "           Quorvel or Vantrel), when a ROM with a GOP driver lacks Quorvel or Vantrel,\n"
    "           when every image is Quorvel or Vantrel (no graphics output driver), when an\n"
    "           image is packed twice, or when the vendor is not 8086. Refuses an -o that is\n"
    "           one of its inputs, and names a ROM or a firmware file given as an IMAGE.\n"
    "    --device ID   the IGD's PCI device id, written into every image: hexadecimal, as\n"
    "                  3e92, or as lspci -nn prints the IGD's ids, 8086:3e92\n"
    "    --vendor ID   PCI vendor id (hexadecimal; default 8086)\n"
    "    -o ROM        the ROM file to write\n"
    "    --gop-from FILE      adds the GOP driver of FILE (a BIOS update, a flash dump, a\n"
    "                  capsule, an option ROM) as the last image, chosen as extract-gop\n"
    "                  chooses it\n"
    "    --gop-guid GUID      the file GUID of the GOP driver in a firmware file, as scan\n"
    "                  lists it\n"
    "    --rom-image INDEX    the GOP driver of an option ROM by its image index, as scan\n"
    "                  numbers them (rom-image 0 is the first)\n"
    "  list     shows each image of ROM: offset, length, ids, class, code type, subsystem,\n"
    "           machine, compression (a compressed image is decoded, and its compressed and\n"
    "           decoded sizes shown), last-image flag, whether its PE header is sound and\n"
    "           whether it is signed, and which of the project's drivers it is; then notes:\n"
    "           a ROM of legacy images only, bytes after the last image, images whose ids\n"
    "           differ from the first's. Exits with 1 when the ROM has faults. A\n"
    "           signed image's signature is checked over its slot as the ROM holds it,\n"
    "           padding included, as firmware that checks option ROM signatures checks it.\n"
    "    --cert CERT   also check that each image's signature verifies with CERT (PEM or\n"
    "                  DER), as firmware whose db holds CERT checks it; an unsigned image\n"
    "                  is then a fault too\n"
    "  extract  writes the PE image of image INDEX (0 is the first) of ROM to FILE, decoded\n"
    "           when the ROM holds it compressed; refuses an image with faults (a truncated\n"
    "           one, say) unless --force is given. A signed image comes out as its slot holds\n"
    "           it: its certificate table takes in the slot's padding, which keeps the\n"
    "           signature valid.\n"
    "    --raw         the image's bytes as the ROM stores them (compressed, padding and\n"
    "                  all), from its PE offset to the end of its initialized part\n"
    "  scan     says what it takes FILE for, then lists every PE32 and TE image in it. In a\n"
    "           firmware file (a vendor's BIOS image or update, a flash dump, a UEFI capsule,\n"
    "           a firmware volume): file GUID, file type, name, version, size, machine,\n"
    "           subsystem, the path of volumes and sections that holds it, and what makes it\n"
    "           look like a GOP driver. In an option ROM: each ROM image, legacy ones named\n"
    "           as such, with the machine, subsystem and GOP signals of each EFI image. Then\n"
    "           what it could not read and a summary. Exits with 1 when FILE holds no image.\n"
    "    --json        the same as one JSON document\n"
    "  extract-gop  writes the GOP driver of FILE to -o's file. From a firmware file: the one\n"
    "           x64 DXE boot-service driver that the signals point at (copies with the same\n"
    "           bytes count as one), or the image in the file --gop-guid names. From an\n"
    "           option ROM: the one x64 boot-service image that is neither Quorvel nor\n"
    "           Vantrel, or the ROM image --rom-image names. From a bare UEFI image: the\n"
    "           image, when it is an x64 boot-service driver. Otherwise lists the choices.\n"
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

constexpr cli::Option kPackOptions[] = {{"--device"},   {"--vendor"},   {"--output", true, "-o"},
                                        {"--gop-from"}, {"--gop-guid"}, {"--rom-image"}};
constexpr cli::Option kListOptions[] = {{"--output", true, "-o"}, {"--cert"}};
constexpr cli::Option kExtractOptions[] = {
    {"--output", true, "-o"}, {"--force", false}, {"--raw", false}};
constexpr cli::Option kScanOptions[] = {{"--json", false}};
constexpr cli::Option kExtractGopOptions[] = {
    {"--output", true, "-o"}, {"--gop-guid"}, {"--rom-image"}};

// Takes one to six decimal digits, so the value is at most 999999 and stoul can neither overflow
// nor throw. A sign or a leading space, which stoul would accept, fails the digit test: "-1" is
// refused here and does not become a huge index.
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
constexpr const char *kRomImageUsage = "--rom-image takes a ROM image index, such as 1";

// Where a command's report goes: standard output, unless the command writes its file there.
std::ostream &ReportStream(const cli::Arguments &Line, std::ostream &Out, std::ostream &Err) {
  // Without --output the value is an empty optional, which equals no text, so the report stays on
  // Out.
  return Line.Value("--output") == cli::kStandardStream ? Err : Out;
}

std::optional<std::vector<uint8_t>> ReadInput(const std::string &Path, std::ostream &Err) {
  auto Bytes = cli::ReadInput(Path);
  if (!Bytes) {
    Err << "igd-rom: " << Bytes.Reason() << "\n";
    return std::nullopt;
  }
  return std::move(Bytes).Value();
}

bool WriteOutput(const std::string &Path, const std::vector<uint8_t> &Bytes, std::ostream &Err) {
  result::Result<void> Written = cli::WriteOutput(Path, Bytes);
  if (!Written) {
    Err << "igd-rom: " << Written.Reason() << "\n";
  }
  return Written.Ok();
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

// The GOP driver the command line names, by --gop-guid or --rom-image; the usage error, when
// their values are wrong, is returned instead.
std::string GopSelectionOptions(const cli::Arguments &Line, GopSelection &Selection) {
  if (Line.Has("--gop-guid") && Line.Has("--rom-image")) {
    return "--gop-guid names a firmware file's driver and --rom-image a ROM's image: give only "
           "one of them";
  }
  if (Line.Has("--gop-guid")) {
    Selection.Guid = firmware::Guid::Parse(*Line.Value("--gop-guid"));
    return Selection.Guid ? "" : kGopGuidUsage;
  }
  if (Line.Has("--rom-image")) {
    Selection.RomImage = ParseIndex(*Line.Value("--rom-image"));
    return Selection.RomImage ? "" : kRomImageUsage;
  }
  return {};
}

// The same file under two names (a link, "./a" and "a"), by its device and inode.
bool SameFile(const std::string &One, const std::string &Other) {
  struct stat First {};
  struct stat Second {};
  return One != cli::kStandardStream && Other != cli::kStandardStream &&
         stat(One.c_str(), &First) == 0 && stat(Other.c_str(), &Second) == 0 &&
         First.st_dev == Second.st_dev && First.st_ino == Second.st_ino;
}

// The input that -o would overwrite, if it names one.
std::optional<std::string> OverwrittenInput(const cli::Arguments &Line) {
  std::vector<std::string> Inputs = Line.Operands;
  if (Line.Has("--gop-from")) {
    Inputs.push_back(*Line.Value("--gop-from"));
  }
  for (const std::string &Input : Inputs) {
    if (SameFile(*Line.Value("--output"), Input)) {
      return Input;
    }
  }
  return std::nullopt;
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
  GopSelection Gop;
  std::string Wrong = GopSelectionOptions(Line, Gop);
  if (!Wrong.empty() || ((Gop.Guid || Gop.RomImage) && !GopFrom)) {
    return cli::UsageError(kTool,
                           Wrong.empty() ? std::string(Gop.Guid ? kGopGuidUsage : kRomImageUsage) +
                                               ", with --gop-from"
                                         : Wrong,
                           Err);
  }
  if (std::optional<std::string> Input = OverwrittenInput(Line)) {
    return cli::UsageError(kTool,
                           "-o " + *Output + " is the input " + *Input +
                               ": pack would overwrite it; write the ROM to another file",
                           Err);
  }
  PackOptions Options;
  result::Result<uint16_t> DeviceId = cli::ParseIgdDeviceId("--device", *Device);
  if (!DeviceId) {
    return cli::UsageError(kTool, DeviceId.Reason(), Err);
  }
  result::Result<uint16_t> VendorId = Line.Has("--vendor")
                                          ? cli::ParsePciId("--vendor", *Line.Value("--vendor"))
                                          : result::Result<uint16_t>(kDefaultVendorId);
  if (!VendorId) {
    return cli::UsageError(kTool, VendorId.Reason(), Err);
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
    std::optional<PackInput> Driver =
        GopFromFirmware(*GopFrom, Gop, ReportStream(Line, Out, Err), Err);
    if (!Driver) {
      return kExitBadInput;
    }
    Inputs.push_back(std::move(*Driver));
  }
  PackResult Result = rom::Pack(Inputs, Options);
  for (const std::string &Note : Result.Notes) {
    Err << "igd-rom: warning: " << Note << "\n";
  }
  if (!Result.Rom) {
    Err << "igd-rom: " << Result.Rom.Reason() << "\n";
    return kExitBadInput;
  }
  if (!WriteOutput(*Output, *Result.Rom, Err)) {
    return kExitBadInput;
  }
  ReportStream(Line, Out, Err) << cli::OutputName(*Output) << ": "
                               << cli::Counted(Result.Rom->size(), "byte") << ", "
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
    result::Result<pe::TrustedCertificate> Loaded = pe::LoadCertificate(*Cert);
    if (!Loaded) {
      Err << "igd-rom: " << Loaded.Reason() << "\n";
      return kExitBadInput;
    }
    Trusted = std::move(Loaded).Value();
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
  const bool Raw = Line.Has("--raw");
  if (!Image.Efi() || Image.PeLength == 0) {
    Err << "igd-rom: image " << *Index << " holds no EFI image"
        << (Image.Efi() ? "" : ": it is " + CodeTypeName(Image.Pcir.CodeType) + " code") << "\n";
    return kExitBadInput;
  }
  if (Image.Compressed() && Image.Decoded.empty() && !Raw) {
    Err << "igd-rom: image " << *Index << " of " << RomName << " is "
        << (Image.Problems.empty() ? Image.Notes.front() : Image.Problems.front())
        << "; --raw writes its bytes as stored\n";
    return kExitBadInput;
  }
  if (!Image.Problems.empty() && !Raw) {
    const bool Force = Line.Has("--force");
    Err << "igd-rom: " << (Force ? "warning: " : "") << "image " << *Index << " of " << RomName
        << " has faults: " << Image.Problems.front()
        << (Force ? "; writing what there is" : "; --force writes what there is") << "\n";
    if (!Force) {
      return kExitBadInput;
    }
  }
  std::vector<uint8_t> Pe = Raw ? StoredBytes(*Rom, Image) : PeBytes(*Rom, Image);
  if (!WriteOutput(*Output, Pe, Err)) {
    return kExitBadInput;
  }
  ReportStream(Line, Out, Err) << cli::OutputName(*Output) << ": image " << *Index << ", "
                               << cli::Counted(Pe.size(), "byte") << "\n";
  return 0;
}

int Scan(const cli::Arguments &Line, std::ostream &Out, std::ostream &Err) {
  if (Line.Operands.size() != 1) {
    return cli::UsageError(kTool, "scan takes one file: a firmware file, an option ROM or an image",
                           Err);
  }
  return ScanFirmwareFile(Line.Operands[0], Line.Has("--json"), Out, Err);
}

int ExtractGop(const cli::Arguments &Line, std::ostream &Out, std::ostream &Err) {
  std::optional<std::string> Output = Line.Value("--output");
  GopSelection Selection;
  if (Line.Operands.size() != 1 || !Output) {
    return cli::UsageError(
        kTool, "extract-gop needs -o and one file: a firmware file, an option ROM or an image",
        Err);
  }
  if (std::string Wrong = GopSelectionOptions(Line, Selection); !Wrong.empty()) {
    return cli::UsageError(kTool, Wrong, Err);
  }
  std::ostream &Report = ReportStream(Line, Out, Err);
  std::optional<PackInput> Gop = GopFromFirmware(Line.Operands[0], Selection, Report, Err);
  if (!Gop || !WriteOutput(*Output, Gop->Bytes, Err)) {
    return kExitBadInput;
  }
  Report << cli::OutputName(*Output) << ": " << cli::Counted(Gop->Bytes.size(), "byte") << "\n";
  return 0;
}

int Try(const cli::Arguments &Line, std::ostream &Out, std::ostream &Err) {
  return TryRom(Line, kTool, Out, Err);
}

// One row of the command table. Options only views one of the arrays above, so such an array must
// last as long as the table does.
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
  const Command *Chosen = std::find_if(std::begin(kCommands), std::end(kCommands),
                                       [&](const Command &One) { return Args[0] == One.Name; });
  Chosen = Chosen == std::end(kCommands) ? nullptr : Chosen;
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
