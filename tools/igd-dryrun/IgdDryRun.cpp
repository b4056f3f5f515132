// SPDX-License-Identifier: BSD-2-Clause
#include "igd-dryrun/IgdDryRun.h"

#include "IgdOpRegion.h"
#include "cli/CommandLine.h"
#include "cli/Files.h"
#include "cli/Numbers.h"
#include "cli/Text.h"
#include "igd-dryrun/CutDump.h"
#include "igd-dryrun/DriverLibraries.h"
#include "igd-dryrun/DryRun.h"
#include "igd-dryrun/FaultReport.h"
#include "igd-dryrun/Report.h"
#include "igd-dryrun/Verdict.h"
#include "sim/PcdProtocol.h"

#include <optional>
#include <string_view>

namespace igddryrun {
namespace {

// Takes igd-dryrun from its arguments to its exit status. RunIgdDryRun gives the standard answers
// first, then Parse fills one CommandLine, whose Setup describes the simulated machine and whose
// ReportContext serves the printed text. DryRun reads the OpRegion, loads both drivers and shows
// the set-up, then either stops at a cut dump or hands the Outcome of Run to Report, which prints
// it, has it judged and turns the verdict into the exit status. An error in the options ends the
// work before DryRun opens a file.
constexpr int kExitFailed = 1;
constexpr int kExitOpRegionOnly = 3;
constexpr uint16_t kDefaultIgdDeviceId = 0x3E92; // generation 9

constexpr const char *kUsage =
    "usage: igd-dryrun [--qemu-version X.Y] [--bdsm-size SIZE] [--machine q35|pc] [--device ID]\n"
    "                  [--class CODE] [--vbt-out FILE] [--quorvel Quorvel.so]\n"
    "                  [--vantrel Vantrel.so] OPREGION\n"
    "       igd-dryrun --help | --version\n";

// The defaults and exit statuses are written out by hand here, so a change to kDefaultIgdDeviceId,
// to Setup's class code or to the kExit constants has to be made in this text as well.
constexpr const char *kHelp =
    "Runs Quorvel and Vantrel, built for the host, on a simulated machine that publishes\n"
    "OPREGION (the OpRegion as QEMU publishes it, which igd-host opregion writes; - reads it\n"
    "from standard input) as the fw_cfg file etc/igd-opregion, with an Intel IGD at 00:02.0.\n"
    "Shows what Quorvel placed and wrote, both drivers' serial lines and what GetVbtData\n"
    "returned, then a verdict: what a graphics output driver would receive and whether the\n"
    "OpRegion copy and the stolen memory were placed below 4 GiB. A dump of the 8 KiB that\n"
    "i915's debugfs gives, cut off before a raw VBT, is named as such and not run.\n"
    "\n"
    "  --qemu-version X.Y  play that QEMU release (default: the newest known, 11.2): which\n"
    "                    files it publishes for this IGD, in which mode, and which\n"
    "                    stolen-memory register it emulates\n"
    "  --bdsm-size SIZE  the stolen size QEMU publishes as etc/igd-bdsm-size, which igd-host\n"
    "                    check tells: a byte count, decimal or 0x hexadecimal, with an optional\n"
    "                    K, M or G suffix; left out where the release publishes none (before\n"
    "                    10.0 outside legacy mode), 0 where it publishes 0 (from 10.1, for a\n"
    "                    generation it does not know)\n"
    "  --machine M       q35 (default; PCI configuration through ECAM) or pc (i440FX; ports\n"
    "                    0xCF8/0xCFC), where QEMU enters legacy mode when its rules allow\n"
    "  --device ID       the IGD's PCI device id, hexadecimal, as 3e92 or as lspci -nn prints\n"
    "                    it, 8086:3e92 (default 3e92, generation 9); it decides which\n"
    "                    stolen-memory register QEMU emulates and Quorvel writes: 0x5C for\n"
    "                    generations 6 to 9, 0xC0 (64 bits) for later ones\n"
    "  --class CODE      the IGD's class code, hexadecimal: 4 digits as lspci -nn prints them\n"
    "                    (0380 is 038000) or all 6 (default 030000; 038000 is an IGD that is\n"
    "                    not the host's primary display)\n"
    "  --vbt-out FILE    write the VBT copy that GetVbtData handed out to FILE (- for standard\n"
    "                    output; the report then goes to standard error)\n"
    "  --quorvel PATH, --vantrel PATH  the drivers' host builds to run (default: those built or\n"
    "                    installed with this program)\n"
    "\n"
    "Options take their value as \"--device 3e92\" or \"--device=3e92\". Exits with 0 when a\n"
    "graphics output driver would get a usable VBT and every placement succeeded, 3 when it\n"
    "would but no stolen memory was placed (OpRegion only: a GOP driver that needs stolen\n"
    "memory stays dark), 1 when it would not work (or when a file cannot be read), 2 for a\n"
    "wrong command line.\n";

// Each entry is read back through Words.Value under the same spelling, so a new option needs both
// an entry here and a read in Parse or one of the Apply functions.
constexpr cli::Option kOptions[] = {{"--qemu-version"}, {"--bdsm-size"}, {"--machine"},
                                    {"--device"},       {"--class"},     {"--vbt-out"},
                                    {"--quorvel"},      {"--vantrel"}};

// A byte count: decimal or 0x hexadecimal, optionally followed by K, M or G (powers of 1024).
std::optional<uint64_t> ParseSize(const std::string &Text) {
  // The order matters: the index modulo 3 gives the power of 1024 for either case, so K and k
  // yield a shift of 10, M and m 20, G and g 30. None of these letters is a hexadecimal digit, so
  // a suffix cannot be mistaken for part of a 0x number.
  constexpr std::string_view kSuffixes = "KMGkmg";
  // The test for empty text comes first because back() must not be called on an empty string.
  const size_t Suffix = Text.empty() ? std::string_view::npos : kSuffixes.find(Text.back());
  const unsigned Shift =
      Suffix == std::string_view::npos ? 0 : 10 * static_cast<unsigned>(Suffix % 3 + 1);
  std::optional<uint64_t> Value =
      cli::ParseCount(Shift == 0 ? Text : Text.substr(0, Text.size() - 1));
  // Refuses a value whose high bits the shift would push out. With G the largest count that passes
  // is 17179869183, which is 2^34 - 1. For 64M, 64 shifted by 20 gives 67108864.
  if (!Value || *Value > (UINT64_MAX >> Shift)) {
    return std::nullopt;
  }
  return *Value << Shift;
}

// A class code as lspci -nn prints it, class and sub-class in 4 digits ("0380": the programming
// interface is 00), or all 6 ("038000"); with the words that say how it was read.
struct ClassReading {
  uint32_t Code = 0;
  std::string Words;
};

std::optional<ClassReading> ParseClass(const std::string &Text) {
  // Digits are counted without the 0x, so 0x0380 and 0380 are read alike. Leading zeros count: 380
  // has three digits and is refused, not guessed at.
  const size_t Digits = Text.size() - (cli::HasHexPrefix(Text) ? 2 : 0);
  std::optional<uint64_t> Value =
      Digits == 4 || Digits == 6 ? cli::ParseHex(Text, 6) : std::nullopt;
  if (!Value) {
    return std::nullopt;
  }
  // The 4-digit form lacks the lowest byte, so 0380 is shifted up to 0x038000; the 6-digit form is
  // already complete.
  const auto Code = static_cast<uint32_t>(Digits == 4 ? *Value << 8 : *Value);
  // Gives one byte of the code as two digits, with the 0x cut off. For 0x038000, Byte(16) is 03,
  // Byte(8) is 80 and Byte(0) is 00.
  auto Byte = [&](unsigned Shift) { return cli::Hex((Code >> Shift) & 0xFF, 2).substr(2); };
  std::string Words = "--class " + Text + " read as " +
                      (Digits == 4 ? "lspci prints it, class " + Byte(16) + " and sub-class " +
                                         Byte(8) + ", so programming interface 00"
                                   : "class " + Byte(16) + ", sub-class " + Byte(8) +
                                         " and programming interface " + Byte(0));
  return ClassReading{Code, Words + ": " + cli::Hex(Code, 6)};
}

constexpr cli::ToolUsage kTool = {"igd-dryrun", kUsage, kHelp};

// What the arguments ask for. An empty Error means that the rest is filled in; once Error is set,
// Parse has stopped early and the other fields may be missing or half set, so callers look at
// Error first.
struct CommandLine {
  Setup Machine;
  ReportContext Context;
  std::string OpRegionPath;
  std::string VbtOut;
  ImagePaths Images;
  std::string Error;
};

// The machine's options; false with Line.Error set when one of them is wrong.
bool ApplyMachineOptions(const cli::Arguments &Words, CommandLine &Line) {
  if (std::optional<std::string> Size = Words.Value("--bdsm-size")) {
    Line.Machine.BdsmSize = ParseSize(*Size);
    // Tests whether a size was parsed, not whether it is zero: a size of 0 is valid and publishes
    // the file with a zero in it, while leaving the option out publishes no file.
    if (!Line.Machine.BdsmSize) {
      Line.Error = "--bdsm-size takes a byte count such as 67108864, 0x4000000 or 64M";
      return false;
    }
  }
  Line.Context.MachineName = Words.Value("--machine").value_or("q35");
  if (Line.Context.MachineName != "q35" && Line.Context.MachineName != "pc") {
    Line.Error = "--machine is q35 or pc";
    return false;
  }
  // This id does double duty: the simulated platform configuration database reports it, and
  // QemuPlays compares it with the i440FX id to tell whether the release's pc machine rules apply.
  Line.Machine.HostBridgeDeviceId = Line.Context.MachineName == "q35"
                                        ? sim::PcdProtocol::kQ35HostBridge
                                        : sim::PcdProtocol::kI440fxHostBridge;
  if (std::optional<std::string> Device = Words.Value("--device")) {
    result::Result<uint16_t> Id = cli::ParseIgdDeviceId("--device", *Device);
    if (!Id) {
      Line.Error = Id.Reason();
      return false;
    }
    Line.Machine.IgdDeviceId = *Id;
  }
  if (std::optional<std::string> Class = Words.Value("--class")) {
    std::optional<ClassReading> Read = ParseClass(*Class);
    if (!Read) {
      Line.Error = "--class takes 4 hexadecimal digits as lspci -nn prints them, such as 0380, "
                   "or all 6, such as 038000";
      return false;
    }
    Line.Machine.IgdClassCode = Read->Code;
    Line.Context.ClassReading = Read->Words;
  }
  return true;
}

// The release to play; false with Line.Error set when it is none igd-dryrun knows.
bool ApplyQemuVersion(const cli::Arguments &Words, CommandLine &Line) {
  const std::optional<std::string> Given = Words.Value("--qemu-version");
  if (Given) {
    std::optional<qemurules::Release> Version = qemurules::ParseRelease(*Given);
    // Text that is no release and a release without rules both end as a null pointer, so one check
    // covers them. QemuPlays dereferences this pointer, so a CommandLine that fails here must not
    // reach Run. Without the option, Setup's default, the newest known release, stays in place.
    Line.Machine.Qemu = Version ? qemurules::RulesFor(*Version) : nullptr;
    if (Line.Machine.Qemu == nullptr) {
      Line.Error = "--qemu-version takes a QEMU release from " +
                   qemurules::Oldest().Version.Text() + " on, such as 10.1 or 10.1.2";
      return false;
    }
  }
  // Has to follow ApplyMachineOptions, because it is given the machine with its stolen size,
  // device and class already set.
  Line.Context.Played = HoldToRelease(Line.Machine, Given.has_value());
  return true;
}

CommandLine Parse(const cli::Arguments &Words, const ImagePaths &Defaults) {
  CommandLine Line;
  // Set before the options are applied, so that --device can replace it; set afterwards it would
  // undo the user's choice.
  Line.Machine.IgdDeviceId = kDefaultIgdDeviceId;
  // The order counts, as the release is held against the finished machine. The first error wins,
  // since the second function is not called when the first one fails.
  if (!ApplyMachineOptions(Words, Line) || !ApplyQemuVersion(Words, Line)) {
    return Line;
  }
  Line.VbtOut = Words.Value("--vbt-out").value_or("");
  Line.Images.Quorvel = Words.Value("--quorvel").value_or(Defaults.Quorvel);
  Line.Images.Vantrel = Words.Value("--vantrel").value_or(Defaults.Vantrel);
  if (Words.Operands.size() != 1) {
    Line.Error = "give exactly one OpRegion file";
    return Line;
  }
  Line.OpRegionPath = Words.Operands[0];
  Line.Context.OpRegionName = cli::InputName(Line.OpRegionPath);
  return Line;
}

// What the drivers will read past the end of a short file is told before the run, as the run
// may end in a fault because of it.
void WarnOfShortFile(const CommandLine &Line, std::ostream &Err) {
  const size_t Size = Line.Machine.OpRegion.size();
  // Only a warning, so the run goes on. A size of 0 does not get here, because DryRun refuses an
  // empty file earlier.
  if (Size < OPREGION_SIZE) {
    Err << "igd-dryrun: warning: " << Line.Context.OpRegionName << " is "
        << cli::Counted(Size, "byte") << ", shorter than the " << OPREGION_SIZE
        << " bytes of an OpRegion: the drivers read past its end\n";
  }
}

int Report(const CommandLine &Line, const Outcome &Result, std::ostream &Out, std::ostream &Err) {
  ShowQuorvel(Result, Out);
  // After a halt in Quorvel, Vantrel was never started and its fields still hold their defaults,
  // EFI_SUCCESS among them, which would read as a result. With no halt HaltedIn is empty, which
  // also differs from Step::Quorvel, so both drivers are shown.
  if (Result.HaltedIn != Step::Quorvel) {
    ShowVantrel(Result, Out);
  }
  if (!Result.Halt.empty()) {
    Out << "machine halted " << Result.Halt << "\n";
  }
  if (Result.Fault) {
    Err << "igd-dryrun: "
        << DescribeFault(Result.Fault->Address, Result.Fault->Write, Result.Asls,
                         Line.Machine.OpRegion)
        << "\n";
  }
  for (const std::string &Fault : Result.Faults) {
    Out << "machine fault: " << Fault << "\n";
  }
  // Judged before the VBT is written, so that a failed write below can still overturn the verdict.
  Verdict Said = Judge(Line.Machine, Result);
  bool Written = true;
  // Vbt stays empty when the run halted or no usable copy was handed out; then no output is
  // written and an existing file is left as it was.
  if (!Line.VbtOut.empty() && !Result.Vbt.empty()) {
    result::Result<void> Write = cli::WriteOutput(Line.VbtOut, Result.Vbt);
    Written = Write.Ok();
    if (Written) {
      Out << "VBT copy written to " << cli::OutputName(Line.VbtOut) << "\n";
    } else {
      Err << "igd-dryrun: " << Write.Reason() << "\n";
      Said.Works = false;
      // Replaces the last line instead of adding one, so that the verdict does not close with
      // words that contradict the exit status. This relies on Judge having given at least one
      // line.
      Said.Lines.back() = "The VBT copy could not be written to " + Line.VbtOut +
                          " (the line above says why): exit status 1.";
    }
  }
  ShowVerdict(Said, Out);
  // Tested before OpRegionOnly, so a run that fails exits with 1 even if it also placed no stolen
  // memory.
  if (!Said.Works) {
    return kExitFailed;
  }
  return Said.OpRegionOnly ? kExitOpRegionOnly : 0;
}

int DryRun(CommandLine &Line, std::ostream &Out, std::ostream &Err) {
  auto Bytes = cli::ReadInput(Line.OpRegionPath);
  if (!Bytes) {
    Err << "igd-dryrun: " << Bytes.Reason() << "\n";
    return kExitFailed;
  }
  if (Bytes->empty()) {
    Err << "igd-dryrun: " << Line.Context.OpRegionName
        << " is empty, so there is no OpRegion to run the drivers on; save the one QEMU will "
           "publish with igd-host opregion -o opregion.bin\n";
    return kExitFailed;
  }
  Line.Machine.OpRegion = std::move(*Bytes);
  // Both results own their images and live until this function returns. Run gets only references
  // to them, and the simulated firmware calls into their code, so they must not be released or
  // moved into a narrower scope before it ends.
  auto Quorvel = OpenDriver(Line.Images.Quorvel, "Quorvel", "--quorvel");
  if (!Quorvel) {
    Err << "igd-dryrun: " << Quorvel.Reason() << "\n";
    return kExitFailed;
  }
  auto Vantrel = OpenDriver(Line.Images.Vantrel, "Vantrel", "--vantrel");
  if (!Vantrel) {
    Err << "igd-dryrun: " << Vantrel.Reason() << "\n";
    return kExitFailed;
  }
  WarnOfShortFile(Line, Err);
  ShowSetup(Line.Machine, Line.Context, Out);
  // Checked before the run, because a raw VBT outside the dump would make the drivers fault and
  // blame the OpRegion for what the dump left out. Files of any other size, shorter ones included,
  // are not cut dumps by this test and are run.
  if (std::optional<Verdict> Cut = JudgeCutDump(Line.Machine.OpRegion)) {
    ShowVerdict(*Cut, Out);
    return kExitFailed;
  }
  // The first star opens the Result, the second the unique_ptr inside it; both were checked above.
  Outcome Result = Run(Line.Machine, {**Quorvel, **Vantrel});
  return Report(Line, Result, Out, Err);
}

} // namespace

int RunIgdDryRun(const std::vector<std::string> &Args, const ImagePaths &Defaults,
                 std::ostream &Out, std::ostream &Err) {
  cli::Arguments Words = cli::Parse(Args, kOptions);
  // An answer here is already the exit status, so the options are not looked at any further.
  if (std::optional<int> Answered = cli::StandardAnswer(kTool, Words, Out, Err)) {
    return *Answered;
  }
  CommandLine Line = Parse(Words, Defaults);
  if (!Line.Error.empty()) {
    return cli::UsageError(kTool, Line.Error, Err);
  }
  // The VBT goes to standard output when asked for there; the report then gives way.
  std::ostream &Report = Line.VbtOut == cli::kStandardStream ? Err : Out;
  return DryRun(Line, Report, Err);
}

} // namespace igddryrun
