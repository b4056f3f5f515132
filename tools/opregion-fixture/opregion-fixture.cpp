// SPDX-License-Identifier: BSD-2-Clause
// opregion-fixture: writes the files a VM is given through fw_cfg, made by the fixture builder:
// a sample OpRegion to try the dry run on, or one around a board's own VBT, and the
// stolen-memory size file QEMU publishes.
#include "ByteOrder.h"
#include "IgdOpRegion.h"
#include "cli/CommandLine.h"
#include "cli/Files.h"
#include "cli/Numbers.h"
#include "cli/Text.h"
#include "fixtures/OpRegionBuilder.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitFailed = 1;
constexpr size_t kVbtHeaderSize = 0x30;
// The VBT's own size field has 16 bits.
constexpr size_t kMaxVbtSize = 0xFFFF;
constexpr std::string_view kVbtSignature = "$VBT";

constexpr const char *kUsage =
    "usage: opregion-fixture opregion [--size BYTES] [--vbt-size BYTES] [--bdb-version N] FILE\n"
    "       opregion-fixture opregion [--size BYTES] --vbt VBT FILE\n"
    "       opregion-fixture vbt [--vbt-size BYTES] [--bdb-version N] FILE\n"
    "       opregion-fixture bdsm-size [--length BYTES] VALUE FILE\n"
    "       opregion-fixture --help | --version\n";

constexpr const char *kHelp =
    "Writes sample files of the kinds QEMU publishes through fw_cfg for an assigned IGD, to try\n"
    "igd-dryrun on or to give a VM by hand (-fw_cfg name=etc/igd-opregion,file=FILE).\n"
    "\n"
    "  opregion   a version 2.0 OpRegion (\"etc/igd-opregion\") whose mailbox 4 holds a VBT\n"
    "             with a wrong checksum, which Vantrel repairs in its copy\n"
    "    --size BYTES        the file's size (default 8192, the size of an OpRegion); a size\n"
    "                        that is not a page multiple is fine, a smaller one cuts the file\n"
    "    --vbt-size BYTES    the VBT's size, 0x30 to 0x1800 (default 0x1000)\n"
    "    --bdb-version N     the VBT's BDB version, at most 0xffff (default 228)\n"
    "    --vbt VBT           wrap this VBT (a board's, as i915_vbt or a BIOS tool saves it)\n"
    "                        instead: in mailbox 4 when it fits its 0x1800 bytes, else as\n"
    "                        Linux's vfio shows a raw VBT, version 2.1 with the VBT right\n"
    "                        after the 8 KiB (RVDA 0x2000); --size then defaults to the whole\n"
    "                        OpRegion\n"
    "  vbt        the made-up VBT alone, for --vbt: its checksum is wrong as well\n"
    "    --vbt-size BYTES    its size, 0x30 to 0xffff (default 0x1000)\n"
    "    --bdb-version N     as above\n"
    "  bdsm-size  VALUE as a little-endian number (\"etc/igd-bdsm-size\", the stolen-memory\n"
    "             size in bytes)\n"
    "    --length BYTES      the file's length, at most 64 (default 8, the length QEMU\n"
    "                        writes); a shorter file keeps the low bytes\n"
    "\n"
    "Numbers are decimal or 0x hexadecimal. Options take their value as \"--size 8192\" or\n"
    "\"--size=8192\". FILE \"-\" is standard output.\n";

constexpr cli::Option kOpRegionOptions[] = {
    {"--size"}, {"--vbt-size"}, {"--bdb-version"}, {"--vbt"}};
constexpr cli::Option kVbtOptions[] = {{"--vbt-size"}, {"--bdb-version"}};
constexpr cli::Option kBdsmSizeOptions[] = {{"--length"}};

constexpr cli::ToolUsage kTool{"opregion-fixture", kUsage, kHelp};

int UsageError(const std::string &Why) {
  return cli::UsageError(kTool, Why, std::cerr);
}

// The value of option Name, Default when it is not given: a number from Low to High. Refused
// says why it is not one.
std::optional<uint64_t> Number(const cli::Arguments &Line, const std::string &Name, uint64_t Low,
                               uint64_t High, uint64_t Default, std::string &Refused) {
  std::optional<std::string> Text = Line.Value(Name);
  // The default is returned without a range check, so the caller must pass one that lies in the
  // range.
  if (!Text) {
    return Default;
  }
  std::optional<uint64_t> Value = cli::ParseCount(*Text);
  if (!Value || *Value < Low || *Value > High) {
    // Refused is written on failure and never cleared, so several calls can share one string: a
    // later success leaves an earlier refusal standing, and a later refusal replaces it.
    Refused = Name + " takes a number from " + cli::Hex(Low) + " to " + cli::Hex(High);
    return std::nullopt;
  }
  return Value;
}

int Write(const std::string &Path, std::span<const uint8_t> Bytes) {
  if (result::Result<void> Written = cli::WriteOutput(Path, Bytes); !Written) {
    std::cerr << "opregion-fixture: " << Written.Reason() << "\n";
    return kExitFailed;
  }
  return 0;
}

// The sample VBT, its checksum off so that Vantrel's repair shows.
std::vector<uint8_t> MadeUpVbt(uint64_t Size, uint64_t BdbVersion) {
  fixtures::VbtSpec Vbt;
  Vbt.Size = static_cast<uint16_t>(Size);
  Vbt.BdbVersion = static_cast<uint16_t>(BdbVersion);
  Vbt.ValidChecksum = false;
  return fixtures::MakeVbt(Vbt);
}

// The OpRegion around a given VBT: mailbox 4 holds one of up to 0x1800 bytes; a larger one
// lies after the 8 KiB as a raw VBT, the way Linux's vfio hands an OpRegion 2.0 or 2.1 that
// carries one to QEMU: version 2.1, RVDA relative to the OpRegion.
fixtures::OpRegionSpec WrapVbt(std::vector<uint8_t> Vbt) {
  fixtures::OpRegionSpec Spec;
  if (Vbt.size() <= OPREGION_MAILBOX4_SIZE) {
    Spec.MailboxVbt = std::move(Vbt);
    return Spec;
  }
  Spec.Minor = 1;
  Spec.Rvda = OPREGION_SIZE;
  Spec.Rvds = static_cast<uint32_t>(Vbt.size());
  Spec.RawVbt = std::move(Vbt);
  return Spec;
}

// The VBT file of --vbt, or why it is none.
result::Result<std::vector<uint8_t>> ReadVbt(const std::string &Path) {
  result::Result<std::vector<uint8_t>> Vbt = cli::ReadInput(Path);
  if (!Vbt) {
    return Vbt;
  }
  const std::string Name = cli::InputName(Path);
  if (Vbt->size() < kVbtHeaderSize || Vbt->size() > kMaxVbtSize) {
    return result::Fail(Name + " holds " + cli::Hex(Vbt->size()) + " bytes; a VBT holds " +
                        cli::Hex(kVbtHeaderSize) + " to " + cli::Hex(kMaxVbtSize));
  }
  if (!std::equal(kVbtSignature.begin(), kVbtSignature.end(), Vbt->begin())) {
    return result::Fail(Name + " is no VBT: it does not start with \"$VBT\"");
  }
  return Vbt;
}

int MakeOpRegionFile(const cli::Arguments &Line) {
  std::string Refused;
  fixtures::OpRegionSpec Spec;
  fixtures::VbtSpec Vbt;
  std::optional<uint64_t> Size =
      Number(Line, "--size", 0, uint64_t{0xFFFF} * 16, Spec.MinimumSize, Refused);
  std::optional<uint64_t> VbtSize = Number(Line, "--vbt-size", 0x30, 0x1800, Vbt.Size, Refused);
  std::optional<uint64_t> Bdb = Number(Line, "--bdb-version", 0, 0xFFFF, Vbt.BdbVersion, Refused);
  if (Line.Has("--vbt") && (Line.Has("--vbt-size") || Line.Has("--bdb-version"))) {
    Refused = "--vbt takes the VBT as it is, without --vbt-size or --bdb-version";
  }
  if (!Refused.empty()) {
    return UsageError(Refused);
  }
  if (Line.Operands.size() != 1) {
    return UsageError("opregion takes one FILE");
  }
  if (std::optional<std::string> VbtPath = Line.Value("--vbt")) {
    result::Result<std::vector<uint8_t>> Given = ReadVbt(*VbtPath);
    if (!Given) {
      std::cerr << "opregion-fixture: " << Given.Reason() << "\n";
      return kExitFailed;
    }
    Spec = WrapVbt(std::move(Given).Value());
  } else {
    Spec.MailboxVbt = MadeUpVbt(*VbtSize, *Bdb);
  }
  Spec.MinimumSize = *Size;
  std::vector<uint8_t> Region = fixtures::MakeOpRegion(Spec);
  // MakeOpRegion never makes less than the mailbox needs; a smaller --size cuts it, so that
  // truncated OpRegions can be published too, and a larger one pads it with zeros.
  Region.resize(Line.Has("--size") ? *Size : Region.size(), 0);
  return Write(Line.Operands[0], Region);
}

int MakeVbtFile(const cli::Arguments &Line) {
  std::string Refused;
  fixtures::VbtSpec Vbt;
  std::optional<uint64_t> VbtSize =
      Number(Line, "--vbt-size", kVbtHeaderSize, kMaxVbtSize, Vbt.Size, Refused);
  std::optional<uint64_t> Bdb = Number(Line, "--bdb-version", 0, 0xFFFF, Vbt.BdbVersion, Refused);
  if (!Refused.empty()) {
    return UsageError(Refused);
  }
  if (Line.Operands.size() != 1) {
    return UsageError("vbt takes one FILE");
  }
  return Write(Line.Operands[0], MadeUpVbt(*VbtSize, *Bdb));
}

int MakeBdsmSizeFile(const cli::Arguments &Line) {
  std::string Refused;
  std::optional<uint64_t> Length = Number(Line, "--length", 0, 64, 8, Refused);
  if (!Refused.empty()) {
    return UsageError(Refused);
  }
  // A wrong count of operands and a VALUE that is no number both end as nullopt and share one
  // message. Past the test below, Operands[1] is known to exist.
  std::optional<uint64_t> Value =
      Line.Operands.size() == 2 ? cli::ParseCount(Line.Operands[0]) : std::nullopt;
  if (!Value) {
    return UsageError("bdsm-size takes a VALUE (a number) and a FILE");
  }
  // Little-endian, as QEMU publishes it; a longer file is padded with zeros, a shorter one
  // keeps the low bytes.
  std::vector<uint8_t> Bytes(*Length, 0);
  // At most the 8 bytes of Value are written, so a longer vector keeps its zeros. VALUE 0x4000000
  // gives 00 00 00 04 00 00 00 00 at length 8, and 00 00 at length 2.
  WriteLittleEndian(Bytes.data(), *Value, std::min<uint64_t>(*Length, sizeof(*Value)));
  return Write(Line.Operands[1], Bytes);
}

struct Command {
  const char *Name;
  std::span<const cli::Option> Options;
  int (*Run)(const cli::Arguments &);
};

constexpr Command kCommands[] = {
    {"opregion", kOpRegionOptions, MakeOpRegionFile},
    {"vbt", kVbtOptions, MakeVbtFile},
    {"bdsm-size", kBdsmSizeOptions, MakeBdsmSizeFile},
};

} // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> Args(argv + 1, argv + argc);
  const Command *Chosen =
      std::find_if(std::begin(kCommands), std::end(kCommands),
                   [&](const Command &One) { return !Args.empty() && Args[0] == One.Name; });
  Chosen = Chosen == std::end(kCommands) ? nullptr : Chosen;
  std::span<const std::string> Rest(Args);
  cli::Arguments Line =
      cli::Parse(Chosen != nullptr ? Rest.subspan(1) : Rest,
                 Chosen != nullptr ? Chosen->Options : std::span<const cli::Option>{});
  if (!Line.Error.empty()) {
    return UsageError(Chosen != nullptr ? std::string(Chosen->Name) + ": " + Line.Error
                                        : Line.Error);
  }
  if (std::optional<int> Answer = cli::StandardAnswer(kTool, Line, std::cout, std::cerr)) {
    return *Answer;
  }
  if (Chosen == nullptr) {
    return UsageError(Args.empty() ? "name what to write: opregion, vbt or bdsm-size"
                                   : "unknown command " + Args[0]);
  }
  return Chosen->Run(Line);
}
