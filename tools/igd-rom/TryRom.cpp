// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/TryRom.h"

#include "bytes/View.h"
#include "cli/Files.h"
#include "cli/Numbers.h"
#include "cli/Text.h"
#include "fixtures/OpRegionBuilder.h"
#include "igd-rom/InputFile.h"
#include "igd-rom/TryMachine.h"
#include "igd-rom/TryReport.h"
#include "qemu-rules/QemuIgdRules.h"
#include "rom/ImageFingerprint.h"
#include "rom/OptionRom.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace igdrom {
namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 1;
constexpr unsigned kDefaultTimeout = 120;
// What igd-host opregion is told to write in the guide.
constexpr const char *kHostOpRegion = "opregion.bin";

// The section table's fingerprint, as the test application reports each loaded image.
std::optional<uint32_t> SectionFingerprint(const std::vector<uint8_t> &Pe) {
  const bytes::View Image(Pe);
  if (!Image.Has(0, 0x40) || Image.Get<uint16_t>(0) != 0x5A4D) {
    return std::nullopt;
  }
  const uint64_t Header = Image.Get<uint32_t>(0x3C);
  if (!Image.Has(Header, 0x18) || Image.Get<uint32_t>(Header) != 0x4550) {
    return std::nullopt;
  }
  const uint64_t Table = Header + 0x18 + Image.Get<uint16_t>(Header + 0x14);
  std::optional<bytes::View> Sections =
      Image.Sub(Table, uint64_t{Image.Get<uint16_t>(Header + 6)} * 40);
  if (!Sections) {
    return std::nullopt;
  }
  return rom::SectionTableFingerprint(Sections->Bytes().data(), Sections->Size());
}

} // namespace

std::vector<TrySlot> TrySlotsOf(const std::vector<uint8_t> &Rom, const rom::RomListing &Listing) {
  std::vector<TrySlot> Slots;
  for (size_t Index = 0; Index < Listing.Images.size(); Index++) {
    const rom::RomImage &Image = Listing.Images[Index];
    if (!Image.Efi()) {
      continue;
    }
    // The reader decodes a compressed image: its PE image is the one the firmware loads.
    std::vector<uint8_t> Pe = rom::PeBytes(Rom, Image);
    rom::Driver Kind = Image.Kind;
    TrySlot Slot;
    Slot.RomIndex = Index;
    Slot.ProjectDriver = Kind != rom::Driver::Other;
    Slot.What = Slot.ProjectDriver                                      ? rom::DriverName(Kind)
                : Image.Header.CompressionType != rom::kCompressionNone ? "a compressed EFI image"
                                                                        : "an EFI image";
    Slot.Section = SectionFingerprint(Pe);
    Slots.push_back(Slot);
  }
  return Slots;
}

namespace {

// --opregion's file, else igd-host opregion's in this directory, else a sample.
bool ChooseOpRegion(const cli::Arguments &Line, std::vector<uint8_t> &Bytes, std::string &Named,
                    std::ostream &Err) {
  std::optional<std::string> Path = Line.Value("--opregion");
  std::error_code Missing;
  if (!Path && fs::exists(kHostOpRegion, Missing)) {
    Path = kHostOpRegion;
  }
  if (!Path) {
    Bytes = fixtures::MakeMailboxOpRegion();
    Named = "a sample OpRegion (" + cli::Counted(Bytes.size(), "byte") + ")";
    return true;
  }
  result::Result<std::vector<uint8_t>> Read = cli::ReadInput(*Path);
  if (!Read) {
    Err << "igd-rom: " << Read.Reason() << "\n";
    return false;
  }
  Bytes = std::move(*Read);
  Named = "the OpRegion " + cli::InputName(*Path) + " (" + cli::Counted(Bytes.size(), "byte") + ")";
  return true;
}

std::string ReadWhole(const fs::path &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  std::ostringstream Text;
  Text << Stream.rdbuf();
  return Text.str();
}

// Quorvel writes the stolen memory's base at 0x5C for generations 6 to 9, at 0xC0 after.
uint32_t BdsmRegisterOf(uint16_t DeviceId) {
  std::optional<int> Generation = qemurules::HardwareGeneration(DeviceId);
  return Generation && *Generation >= 6 && *Generation <= 9 ? 0x5C : 0xC0;
}

// The work directory: --work's, kept, or a new one that goes again afterwards.
bool MakeWork(const cli::Arguments &Line, std::string &Work, bool &Keep, std::ostream &Err) {
  Keep = Line.Has("--work");
  if (Keep) {
    Work = *Line.Value("--work");
    std::error_code Error;
    fs::create_directories(Work, Error);
    if (Error) {
      Err << "igd-rom: cannot make " << Work << ": " << Error.message() << "\n";
      return false;
    }
    return true;
  }
  std::string Pattern = (fs::temp_directory_path() / "igd-rom-try.XXXXXX").string();
  if (mkdtemp(Pattern.data()) == nullptr) {
    Err << "igd-rom: cannot make a directory in " << fs::temp_directory_path() << "\n";
    return false;
  }
  Work = Pattern;
  return true;
}

// Why a file with no EFI image to start cannot be tried, and what makes a ROM of it.
std::string NoRomWhy(const std::string &Path, const std::vector<uint8_t> &Bytes) {
  const std::string Name = cli::InputName(Path);
  switch (RecogniseInput(Name, Bytes).Kind) {
  case InputKind::Image:
    return Name + " is a UEFI image, not an option ROM (igd-rom pack makes a ROM of it)";
  case InputKind::Firmware:
    return Name + " is no option ROM (igd-rom pack --gop-from takes the GOP driver out of a "
                  "firmware file)";
  case InputKind::Rom:
    break;
  }
  return Name + " holds no EFI image for the firmware to start (igd-rom list shows what it "
                "holds)";
}

} // namespace

int TryRom(const cli::Arguments &Line, const cli::ToolUsage &Tool, std::ostream &Out,
           std::ostream &Err) {
  if (Line.Operands.size() != 1) {
    return cli::UsageError(Tool, "try takes one ROM", Err);
  }
  std::string Error;
  std::optional<uint16_t> DeviceId;
  if (Line.Has("--device")) {
    result::Result<uint16_t> Parsed = cli::ParseIgdDeviceId("--device", *Line.Value("--device"));
    if (!Parsed) {
      return cli::UsageError(Tool, Parsed.Reason(), Err);
    }
    DeviceId = *Parsed;
  }
  std::optional<uint64_t> Timeout = Line.Has("--timeout")
                                        ? cli::ParseCount(*Line.Value("--timeout"))
                                        : std::optional<uint64_t>(kDefaultTimeout);
  if (!Timeout || *Timeout == 0 || *Timeout > 3600) {
    return cli::UsageError(Tool, "--timeout takes seconds, 1 to 3600", Err);
  }
  const std::string &RomPath = Line.Operands[0];
  result::Result<std::vector<uint8_t>> Rom = cli::ReadInput(RomPath);
  if (!Rom) {
    Err << "igd-rom: " << Rom.Reason() << "\n";
    return kExitFailed;
  }
  rom::RomListing Listing = rom::Read(*Rom);
  std::vector<TrySlot> Slots = TrySlotsOf(*Rom, Listing);
  if (Slots.empty()) {
    Err << "igd-rom: " << NoRomWhy(RomPath, *Rom) << "\n";
    return kExitFailed;
  }
  TryVolume Volume;
  Volume.Rom = *Rom;
  Volume.DeviceId = DeviceId ? *DeviceId : Listing.Images.front().Pcir.DeviceId;
  Volume.BdsmRegister = BdsmRegisterOf(Volume.DeviceId);
  TryFacts Facts{cli::InputName(RomPath), Listing.Images.size(), Volume.DeviceId, ""};
  TryMachine Machine;
  if (!ChooseOpRegion(Line, Volume.OpRegion, Facts.OpRegion, Err)) {
    return kExitFailed;
  }
  if (!FindTryMachine(Machine, Error)) {
    Err << "igd-rom: " << Error << "\n";
    return kExitFailed;
  }
  std::string Work;
  bool Keep = false;
  if (!MakeWork(Line, Work, Keep, Err)) {
    return kExitFailed;
  }
  bool TimedOut = false;
  bool Booted =
      BootTryMachine(Machine, Volume, Work, static_cast<unsigned>(*Timeout), TimedOut, Error);
  TryLogs Logs;
  Logs.DebugConsole = ReadWhole(fs::path(Work) / "debugcon.log");
  Logs.Serial = ReadWhole(fs::path(Work) / "serial.log");
  Logs.Trace = ReadWhole(fs::path(Work) / "trace.log");
  Logs.Finished = Booted && !TimedOut;
  if (!Keep) {
    std::error_code Ignored;
    fs::remove_all(Work, Ignored);
  }
  if (!Booted) {
    Err << "igd-rom: " << Error << "\n";
    return kExitFailed;
  }
  bool Finished = WriteTryReport(Facts, Slots, ReadTry(Logs, Slots), Out);
  if (TimedOut) {
    Err << "igd-rom: the VM did not power off within " << *Timeout << " s\n";
  }
  if (Keep) {
    Out << "igd-rom try: the VM's files and logs are in " << Work << "\n";
  }
  return Finished ? 0 : kExitFailed;
}

} // namespace igdrom
