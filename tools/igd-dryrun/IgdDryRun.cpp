#include "igd-dryrun/IgdDryRun.h"

#include "igd-dryrun/DryRun.h"
#include "pe/PeImage.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace dryrun {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr uint16_t kQ35HostBridge = 0x29C0;
constexpr uint16_t kI440fxHostBridge = 0x1237;
constexpr uint16_t kDefaultIgdDeviceId = 0x3E92;
constexpr uint32_t kAsls = 0xFC;
constexpr uint32_t kBdsm = 0x5C;

constexpr const char *kUsage =
    "usage: igd-dryrun [--bdsm-size SIZE] [--machine q35|pc] [--device ID] [--vbt-out FILE]\n"
    "                  [--quorvel Quorvel.so] [--vantrel Vantrel.so] OPREGION\n"
    "       igd-dryrun --help\n";

constexpr const char *kHelp =
    "Runs Quorvel and Vantrel, built for the host, on a simulated machine that publishes\n"
    "OPREGION (a dump such as the host's /sys/kernel/debug/dri/0/i915_opregion, or the file\n"
    "QEMU publishes) as the fw_cfg file etc/igd-opregion, with an Intel IGD at 00:02.0. Shows\n"
    "what Quorvel placed and wrote, Vantrel's serial lines and what GetVbtData returned.\n"
    "\n"
    "  --bdsm-size SIZE  also publish etc/igd-bdsm-size, as QEMU's legacy mode does: a byte\n"
    "                    count, decimal or 0x hexadecimal, with an optional K, M or G suffix\n"
    "  --machine M       q35 (default; PCI configuration through ECAM) or pc (i440FX; ports\n"
    "                    0xCF8/0xCFC)\n"
    "  --device ID       the IGD's PCI device id, hexadecimal (default 3e92)\n"
    "  --vbt-out FILE    write the VBT copy that GetVbtData handed out to FILE\n"
    "  --quorvel PATH, --vantrel PATH  the driver images to run (default: those built or\n"
    "                    installed with this program)\n"
    "\n"
    "Exits with 0 when GetVbtData succeeded, 1 when it failed, 2 for a wrong command line.\n";

std::string Hex(uint64_t Value) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%llx", static_cast<unsigned long long>(Value));
  return Text;
}

// A byte count: decimal or 0x hexadecimal, optionally followed by K, M or G (powers of 1024).
std::optional<uint64_t> ParseSize(const std::string &Text) {
  std::string Number = Text;
  unsigned Shift = 0;
  if (!Number.empty()) {
    switch (Number.back()) {
    case 'K':
    case 'k':
      Shift = 10;
      break;
    case 'M':
    case 'm':
      Shift = 20;
      break;
    case 'G':
    case 'g':
      Shift = 30;
      break;
    default:
      break;
    }
  }
  if (Shift != 0) {
    Number.pop_back();
  }
  bool HexDigits = Number.rfind("0x", 0) == 0 || Number.rfind("0X", 0) == 0;
  std::string Digits = HexDigits ? Number.substr(2) : Number;
  const char *Allowed = HexDigits ? "0123456789abcdefABCDEF" : "0123456789";
  if (Digits.empty() || Digits.size() > 16 ||
      Digits.find_first_not_of(Allowed) != std::string::npos) {
    return std::nullopt;
  }
  uint64_t Value = 0;
  try {
    Value = std::stoull(Digits, nullptr, HexDigits ? 16 : 10);
  } catch (const std::out_of_range &) {
    return std::nullopt;
  }
  if (Shift != 0 && Value > (UINT64_MAX >> Shift)) {
    return std::nullopt;
  }
  return Value << Shift;
}

std::optional<uint16_t> ParseId(const std::string &Text) {
  std::string Digits = Text.rfind("0x", 0) == 0 ? Text.substr(2) : Text;
  if (Digits.empty() || Digits.size() > 4 ||
      Digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(std::stoul(Digits, nullptr, 16));
}

int UsageError(const std::string &Message, std::ostream &Err) {
  Err << "igd-dryrun: " << Message << "\n" << kUsage;
  return kExitUsage;
}

struct CommandLine {
  Setup Machine;
  std::string OpRegionPath;
  std::string MachineName = "q35";
  std::string VbtOut;
  std::string Error;
};

// Applies one option and its value; false with Line.Error set when it is not one.
bool ApplyOption(const std::string &Option, const std::string &Value, CommandLine &Line) {
  if (Option == "--bdsm-size") {
    Line.Machine.BdsmSize = ParseSize(Value);
    if (!Line.Machine.BdsmSize) {
      Line.Error = "--bdsm-size takes a byte count such as 67108864, 0x4000000 or 64M";
    }
  } else if (Option == "--machine") {
    Line.MachineName = Value;
    if (Value == "q35") {
      Line.Machine.HostBridgeDeviceId = kQ35HostBridge;
    } else if (Value == "pc") {
      Line.Machine.HostBridgeDeviceId = kI440fxHostBridge;
    } else {
      Line.Error = "--machine is q35 or pc";
    }
  } else if (Option == "--device") {
    std::optional<uint16_t> Id = ParseId(Value);
    Line.Machine.IgdDeviceId = Id.value_or(0);
    if (!Id) {
      Line.Error = "--device takes 1 to 4 hexadecimal digits";
    }
  } else if (Option == "--vbt-out") {
    Line.VbtOut = Value;
  } else if (Option == "--quorvel") {
    Line.Machine.QuorvelImage = Value;
  } else if (Option == "--vantrel") {
    Line.Machine.VantrelImage = Value;
  } else {
    Line.Error = "unknown option " + Option;
  }
  return Line.Error.empty();
}

CommandLine Parse(const std::vector<std::string> &Args, const ImagePaths &Defaults) {
  CommandLine Line;
  Line.Machine.HostBridgeDeviceId = kQ35HostBridge;
  Line.Machine.IgdDeviceId = kDefaultIgdDeviceId;
  Line.Machine.QuorvelImage = Defaults.Quorvel;
  Line.Machine.VantrelImage = Defaults.Vantrel;
  std::vector<std::string> Operands;
  for (size_t Index = 0; Index < Args.size(); Index++) {
    const std::string &Word = Args[Index];
    if (Word.size() < 2 || Word[0] != '-') {
      Operands.push_back(Word);
      continue;
    }
    if (Index + 1 == Args.size()) {
      Line.Error = Word + " needs a value";
      return Line;
    }
    if (!ApplyOption(Word, Args[++Index], Line)) {
      return Line;
    }
  }
  if (Operands.size() != 1) {
    Line.Error = "give exactly one OpRegion file";
    return Line;
  }
  Line.OpRegionPath = Operands[0];
  return Line;
}

void ShowSetup(const CommandLine &Line, std::ostream &Out) {
  const Setup &Machine = Line.Machine;
  Out << "machine: " << Line.MachineName << " (host bridge " << Hex(Machine.HostBridgeDeviceId)
      << "), IGD 8086:" << Hex(Machine.IgdDeviceId).substr(2) << " at 00:02.0\n";
  Out << "fw_cfg: etc/igd-opregion, " << Machine.OpRegion.size() << " bytes from "
      << Line.OpRegionPath << "\n";
  if (Machine.BdsmSize) {
    Out << "fw_cfg: etc/igd-bdsm-size, " << Hex(*Machine.BdsmSize) << " (" << *Machine.BdsmSize
        << " bytes)\n";
  } else {
    Out << "fw_cfg: no etc/igd-bdsm-size (QEMU publishes it in legacy mode; see --bdsm-size)\n";
  }
}

std::string RegisterName(uint32_t Offset) {
  return Offset == kAsls ? "ASLS" : Offset == kBdsm ? "BDSM" : "register";
}

void ShowQuorvel(const Outcome &Result, std::ostream &Out) {
  Out << "\nQuorvel: entry returned " << StatusName(Result.QuorvelStatus) << "\n";
  uint32_t Asls = 0;
  uint32_t Bdsm = 0;
  for (const ConfigWrite &Write : Result.QuorvelWrites) {
    Asls = Write.Offset == kAsls ? Write.Value : Asls;
    Bdsm = Write.Offset == kBdsm ? Write.Value : Bdsm;
  }
  for (const Placement &Range : Result.QuorvelPlaced) {
    Out << "Quorvel: placed " << Hex(Range.Address) << ", " << Range.Pages << " pages of "
        << MemoryTypeName(Range.MemoryType);
    if (Range.Address == Asls && Asls != 0) {
      Out << ": the OpRegion copy"
          << (Result.OpRegionCopyMatches.value_or(false)
                  ? ", the file's bytes then zeros"
                  : ", which does NOT hold the file's bytes");
    } else if (Range.Address == Bdsm && Bdsm != 0) {
      Out << ": the stolen memory";
    }
    Out << "\n";
  }
  for (const ConfigWrite &Write : Result.QuorvelWrites) {
    Out << "Quorvel: wrote " << RegisterName(Write.Offset) << " (" << Hex(Write.Offset)
        << ") = " << Hex(Write.Value) << "\n";
  }
  if (Result.QuorvelPlaced.empty() && Result.QuorvelWrites.empty()) {
    Out << "Quorvel: placed nothing and wrote no register\n";
  }
}

void ShowVantrel(const Outcome &Result, std::ostream &Out) {
  Out << "\nVantrel: entry returned " << StatusName(Result.VantrelStatus) << "\n";
  Out << "Vantrel serial:\n";
  std::istringstream Lines(Result.Serial);
  for (std::string Line; std::getline(Lines, Line);) {
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    Out << "  " << Line << "\n";
  }
  if (!Result.ProtocolFound) {
    Out << "Vantrel: its protocol was not installed\n";
    return;
  }
  if (!Result.GetVbtDataStatus) {
    return;
  }
  Out << "GetVbtData: " << StatusName(*Result.GetVbtDataStatus);
  if (!EfiError(*Result.GetVbtDataStatus)) {
    Out << ", VBT copy at " << Hex(Result.VbtAddress) << ", " << Result.VbtSize << " bytes";
  }
  Out << "\n";
}

bool WriteVbt(const std::string &Path, const std::vector<uint8_t> &Vbt, std::ostream &Err) {
  std::ofstream Stream(Path, std::ios::binary | std::ios::trunc);
  Stream.write(reinterpret_cast<const char *>(Vbt.data()),
               static_cast<std::streamsize>(Vbt.size()));
  Stream.close();
  if (!Stream) {
    Err << "igd-dryrun: cannot write " << Path << "\n";
    return false;
  }
  return true;
}

bool ImagesExist(const Setup &Machine, std::ostream &Err) {
  for (const std::string *Path : {&Machine.QuorvelImage, &Machine.VantrelImage}) {
    std::error_code Error;
    if (!std::filesystem::is_regular_file(*Path, Error)) {
      Err << "igd-dryrun: no driver image at " << *Path << " (build it, or name it with "
          << "--quorvel or --vantrel)\n";
      return false;
    }
  }
  return true;
}

} // namespace

int RunIgdDryRun(const std::vector<std::string> &Args, const ImagePaths &Defaults,
                 std::ostream &Out, std::ostream &Err) {
  if (Args.size() == 1 && (Args[0] == "--help" || Args[0] == "-h")) {
    Out << kUsage << "\n" << kHelp;
    return 0;
  }
  CommandLine Line = Parse(Args, Defaults);
  if (!Line.Error.empty()) {
    return UsageError(Line.Error, Err);
  }
  std::string Error;
  auto Bytes = pe::ReadFile(Line.OpRegionPath, Error);
  if (!Bytes) {
    Err << "igd-dryrun: " << Error << "\n";
    return kExitFailed;
  }
  Line.Machine.OpRegion = std::move(*Bytes);
  if (!ImagesExist(Line.Machine, Err)) {
    return kExitFailed;
  }
  ShowSetup(Line, Out);
  Outcome Result = Run(Line.Machine);
  ShowQuorvel(Result, Out);
  if (Result.Halt.empty() || Result.Halt.rfind("in Quorvel", 0) != 0) {
    ShowVantrel(Result, Out);
  }
  if (!Result.Halt.empty()) {
    Out << "machine halted " << Result.Halt << "\n";
  }
  for (const std::string &Fault : Result.Faults) {
    Out << "machine fault: " << Fault << "\n";
  }
  if (!Line.VbtOut.empty() && !Result.Vbt.empty()) {
    if (!WriteVbt(Line.VbtOut, Result.Vbt, Err)) {
      return kExitFailed;
    }
    Out << "VBT copy written to " << Line.VbtOut << "\n";
  }
  return Result.Succeeded() ? 0 : kExitFailed;
}

} // namespace dryrun
