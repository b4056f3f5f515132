// SPDX-License-Identifier: BSD-2-Clause
// igd-host check --rom: ROMs that igd-rom pack makes of the project's own driver images (and a
// stand-in for a GOP driver), checked against a made-up host's IGD: the faults that keep a ROM
// from serving it, each named, and the ROM BAR that QEMU maps.
#include "IgdHostRun.h"
#include "IgdRomRun.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

namespace {

// One row of the table. Make runs inside the test, with the scratch directory, and leaves its ROM
// there. Faults must equal the tool's list exactly, order included, and an empty list also means
// that the test expects a ready verdict and exit status 0. An empty Size leaves the ROM BAR line
// unchecked.
struct RomCase {
  const char *Name;
  std::function<std::string(const std::string &Directory)> Make; // returns the ROM's path
  std::vector<std::string> Faults;                               // "ROM" for the ROM's path
  std::string Size;                                              // the line of the ROM BAR
};

// GoogleTest finds this through argument-dependent lookup and prints the row's name in its
// messages, where it would otherwise dump the struct's bytes.
void PrintTo(const RomCase &One, std::ostream *Out) {
  *Out << One.Name;
}

// Gives back a function and packs nothing yet: the table is built before main, when no test has a
// scratch directory. Device and Images are captured by value because the arguments are gone by the
// time the function is called.
std::function<std::string(const std::string &)> Packed(const std::string &Device,
                                                       std::vector<std::string> Images) {
  return [Device, Images](const std::string &Directory) {
    const std::string Rom = Directory + "/igd.rom";
    std::vector<std::string> Args = {"pack", "--device", Device, "-o", Rom};
    // The images go on the command line in the row's order, which the ROM keeps: the row with the
    // GOP driver first relies on it to get "image 1".
    Args.insert(Args.end(), Images.begin(), Images.end());
    RomOutcome Pack = IgdRom(Args);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
    // string.
    EXPECT_EQ(Pack.Status, 0) << Pack.Err;
    return Rom;
  };
}

// 16 KiB is too small for 19 KiB, so the next power of two is 32 KiB. The three-image rows share
// this line, as the order of the images does not change the size.
const std::string kSmall = "QEMU maps 19 KiB as a ROM BAR of 32 KiB (the file's size rounded up "
                           "to a power of two)";
const std::string kAfterGop =
    " comes after image 1: it must come before the GOP driver, which asks for the VBT as it "
    "starts";

const RomCase kCases[] = {
    {"packed for the IGD",
     Packed("4680", {QUORVEL_EFI, VANTREL_EFI, EMPTY_DRIVER_EFI}),
     {},
     kSmall},
    {"packed for another IGD",
     Packed("3e92", {QUORVEL_EFI, VANTREL_EFI, EMPTY_DRIVER_EFI}),
     {"image 1 (Quorvel) names 8086:3e92, not the IGD's 8086:4680: the firmware does not start "
      "it for the IGD (igd-rom pack --device 4680)",
      "image 2 (Vantrel) names 8086:3e92, not the IGD's 8086:4680: the firmware does not start "
      "it for the IGD (igd-rom pack --device 4680)",
      "image 3 names 8086:3e92, not the IGD's 8086:4680: the firmware does not start it for the "
      "IGD (igd-rom pack --device 4680)"},
     kSmall},
    {"the GOP driver first",
     Packed("4680", {EMPTY_DRIVER_EFI, QUORVEL_EFI, VANTREL_EFI}),
     {"Quorvel" + kAfterGop, "Vantrel" + kAfterGop},
     kSmall},
    {"no Vantrel and no GOP driver",
     Packed("4680", {QUORVEL_EFI}),
     {"the ROM holds no Vantrel", "the ROM holds no GOP driver after Quorvel and Vantrel"},
     "QEMU maps 6656 bytes as a ROM BAR of 8 KiB (the file's size rounded up to a power of "
     "two)"},
    {"a bare EFI image",
     [](const std::string &Directory) {
       const std::string Rom = Directory + "/Quorvel.efi";
       // The image is copied as it is, without igd-rom pack, so no expansion ROM header stands at
       // offset 0.
       std::filesystem::copy_file(QUORVEL_EFI, Rom);
       return Rom;
     },
     {"at 0x0: no 0x55AA expansion ROM signature"},
     ""},
    {"padded past 1 MiB",
     [](const std::string &Directory) {
       const std::string Rom =
           Packed("4680", {QUORVEL_EFI, VANTREL_EFI, EMPTY_DRIVER_EFI})(Directory);
       // 1536 KiB is 1.5 MiB, so the BAR rounds up to 2 MiB. The file grows behind its images, and
       // the row expects no fault from that, only the longer size line.
       std::filesystem::resize_file(Rom, 1536 * 1024);
       return Rom;
     },
     {},
     "QEMU maps 1536 KiB as a ROM BAR of 2 MiB (the file's size rounded up to a power of two): "
     "that is large, and takes as much of the guest's 32-bit PCI space"},
};

class IgdHostRom : public ScratchDirectoryTest, public testing::WithParamInterface<RomCase> {};

TEST_P(IgdHostRom, FaultsAndTheRomBar) {
  const RomCase &One = GetParam();
  const std::string Root = Path("root");
  // The host stays the same for each row, an 8086:4680 IGD on vfio-pci, so the ROM alone decides
  // the verdict.
  ASSERT_EQ(RunTool(HOST_FIXTURE_EXE, {"gen12-vfio", Root}).ExitStatus, 0);
  const std::string Rom = One.Make(Directory());
  ToolRun Json =
      IgdHost({"check", "--json", "--root", Root, "--qemu-version", "10.1", "--rom", Rom});
  // With false as the third argument a parse error gives a discarded value instead of an
  // exception, and the next line then fails with the output shown.
  const nlohmann::json Record = nlohmann::json::parse(Json.Out, nullptr, false);
  ASSERT_TRUE(Record.is_object()) << Json.Out;
  const nlohmann::json Checked = Record.value("rom", nlohmann::json::object());
  EXPECT_EQ(Checked.value("file", ""), Rom);
  EXPECT_EQ(Checked.value("faults", std::vector<std::string>{}), One.Faults);
  const std::vector<std::string> Findings = Checked.value("findings", std::vector<std::string>{});
  if (!One.Size.empty()) {
    ASSERT_FALSE(Findings.empty());
    // The size line must be the last finding; what comes before it is not compared.
    EXPECT_EQ(Findings.back(), One.Size);
  }
  const std::string Verdict = Record.value("verdict_text", "");
  // The verdict quotes the first fault only, so the order of Faults matters here too. Faults[0] is
  // read only when there is one.
  EXPECT_EQ(Verdict, One.Faults.empty()
                         ? "ready: pass the IGD through in UPT mode with the lines below"
                         : "not ready: the ROM " + Rom +
                               " does not serve the IGD: " + One.Faults[0] + " (the steps below)");
  EXPECT_EQ(Json.ExitStatus, One.Faults.empty() ? 0 : 1);
  ToolRun Text = IgdHost({"check", "--root", Root, "--qemu-version", "10.1", "--rom", Rom});
  for (const std::string &Fault : One.Faults) {
    // The newlines at both ends make this a match of a whole line, once Unwrapped has joined the
    // wrapped ones.
    EXPECT_TRUE(Contains(Unwrapped(Text.Out), "\n  fault: " + Fault + "\n")) << Text.Out;
  }
}

INSTANTIATE_TEST_SUITE_P(Roms, IgdHostRom, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RomCase> &Info) {
                           // GoogleTest takes no blanks in a test name: "padded past 1 MiB"
                           // becomes padded_past_1_MiB. Rows must still differ after this.
                           return RowName(Info.param.Name);
                         });

} // namespace
