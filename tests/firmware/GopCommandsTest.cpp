// SPDX-License-Identifier: BSD-2-Clause
// igd-rom's commands on firmware files, run as users run the program: scan of Debian's OVMF,
// the GOP driver taken out of it byte for byte as UEFIExtract takes it, a ROM packed with it,
// the choice of one GOP driver by its signals, and files that hold nothing usable.
#include "DebianFirmware.h"
#include "FirmwareBuilder.h"
#include "ImageSets.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

using namespace build;

// Runs the igd-rom program as a child process and judges it by exit status, by pieces of its
// output and by the files it leaves. Real firmware checks the counts and the extracted bytes, with
// UEFIExtract as an independent witness. Two tables then build small files in memory, write them
// to a scratch directory and pass them to the commands: one for choosing a GOP driver, one for
// files without images. In these tests status 0 means done, 1 that the firmware file does not
// serve, and 2 that the command line is wrong.
constexpr const char *kOvmf = "/usr/share/OVMF/OVMF_CODE_4M.fd";
constexpr const char *kQemuVideoDxe = "E3752948-B9A1-4770-90C4-DF41C38986BE";

ToolRun IgdRom(const std::vector<std::string> &Args) {
  return RunTool(IGD_ROM_EXE, Args);
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa". Part must not be empty, or every position would match.
size_t Occurrences(const std::string &Text, const std::string &Part) {
  size_t Count = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    Count++;
  }
  return Count;
}

class GopCommands : public ScratchDirectoryTest {};

// The number of images that Facts counts.
unsigned Images(const debian::OvmfFacts &Facts) {
  unsigned Count = 0;
  for (const auto &[Kind, Images] : Facts.Mix) {
    Count += Images;
  }
  return Count;
}

TEST_F(GopCommands, ScanListsQemuVideoDxeAndCountsEveryImage) {
  const debian::OvmfFacts *Facts = debian::InstalledOvmf();
  if (Facts == nullptr) {
    GTEST_SKIP() << "no counts of ovmf " << debian::InstalledRelease("ovmf") << "'s images";
  }
  const std::string Count = std::to_string(Images(*Facts));
  ToolRun Text = IgdRom({"scan", kOvmf});
  ASSERT_EQ(Text.ExitStatus, 0) << Text.Err;
  EXPECT_TRUE(Contains(Text.Out, std::string("file=") + kQemuVideoDxe +
                                     " type=0x07(dxe-driver) name=\"QemuVideoDxe\" version=\"1.0\""
                                     " section=pe32 size=" +
                                     Facts->QemuVideoDxeSize +
                                     " machine=0x8664(x64) "
                                     "subsystem=11(boot-service-driver) path=fv@0x0/"))
      << Text.Out;
  EXPECT_EQ(FirstLine(Text.Out), std::string(kOvmf) + ": taken for a firmware file");
  EXPECT_EQ(Occurrences(Text.Out, "\nimage "), Images(*Facts));
  EXPECT_TRUE(Contains(Text.Out, std::string(kOvmf) + ": " + Count + " images (" + Count +
                                     " PE32, 0 TE) in " + std::to_string(Facts->Volumes) +
                                     " volumes and " + std::to_string(Facts->Files) + " files, " +
                                     std::to_string(Facts->Decoded) +
                                     " bytes decompressed; 0 GOP candidates\n"));
  ToolRun Json = IgdRom({"scan", "--json", kOvmf});
  ASSERT_EQ(Json.ExitStatus, 0) << Json.Err;
  EXPECT_EQ(Occurrences(Json.Out, "\"file_guid\": "), Images(*Facts));
  const nlohmann::json Record = nlohmann::json::parse(Json.Out, nullptr, false);
  ASSERT_TRUE(Record.is_object()) << "not one JSON value:\n" << Json.Out;
  EXPECT_EQ(Record.at("images").size(), Images(*Facts));
  EXPECT_EQ(Record.at("volumes"), Facts->Volumes);
  EXPECT_TRUE(Contains(Json.Out, std::string("{\"file_guid\": \"") + kQemuVideoDxe +
                                     "\", \"file_type\": 7, \"file_type_name\": \"dxe-driver\", "
                                     "\"ui_name\": \"QemuVideoDxe\", \"version\": \"1.0\""));
}

TEST_F(GopCommands, ExtractGopGivesTheBodyUefiExtractGives) {
  ToolRun Extract =
      IgdRom({"extract-gop", "--gop-guid", kQemuVideoDxe, "-o", Path("gop.efi"), kOvmf});
  ASSERT_EQ(Extract.ExitStatus, 0) << Extract.Err;
  EXPECT_TRUE(Contains(Extract.Out, "GOP driver from " + std::string(kOvmf) + ": " + kQemuVideoDxe +
                                        " name=\"QemuVideoDxe\""));
  // Type 10 is hexadecimal, the PE32 section, and the body mode leaves out the section header, so
  // the result should be the bare image that extract-gop writes.
  ToolRun Oracle = RunTool(UEFIEXTRACT_PROGRAM,
                           {kOvmf, kQemuVideoDxe, "-o", Path("oracle"), "-m", "body", "-t", "10"});
  ASSERT_EQ(Oracle.ExitStatus, 0) << Oracle.Out;
  Bytes Expected = ReadFileBytes(Path("oracle/body.bin"));
  // Two empty results would compare equal and prove nothing.
  ASSERT_FALSE(Expected.empty());
  // Compared inside EXPECT_TRUE so that a failure does not print both images byte by byte.
  EXPECT_TRUE(Read("gop.efi") == Expected);
}

TEST_F(GopCommands, PackedGopIsTheLastImageOfASoundRom) {
  Write("driver.efi", DriverImage(0x66));
  // The driver is given as an ordinary image and the GOP comes from the firmware file; the checks
  // below expect the GOP behind it, as image 1 counted from 0.
  ToolRun Pack = IgdRom({"pack", "--device", "3e92", "-o", Path("igd.rom"), Path("driver.efi"),
                         "--gop-from", kOvmf, "--gop-guid", kQemuVideoDxe});
  ASSERT_EQ(Pack.ExitStatus, 0) << Pack.Err;
  ToolRun List = IgdRom({"list", Path("igd.rom")});
  EXPECT_EQ(List.ExitStatus, 0) << List.Out;
  EXPECT_TRUE(Contains(List.Out, ", 2 images\n")) << List.Out;
  // The offset is where the first image ends, so it depends on the size of DriverImage's default
  // driver.
  EXPECT_TRUE(Contains(List.Out, "image 1: offset=0x600 ")) << List.Out;
  // The match runs across the line break: the verdict must directly follow the line of an image
  // marked as the last.
  EXPECT_TRUE(Contains(List.Out, "pe=sound signed=no last=yes\nROM is sound\n")) << List.Out;
  // Takes the second image back out of the ROM. Equal bytes at the end show that packing and
  // unpacking leave the GOP driver as extract-gop delivers it.
  ASSERT_EQ(IgdRom({"extract", "-o", Path("back.efi"), Path("igd.rom"), "1"}).ExitStatus, 0);
  ASSERT_EQ(
      IgdRom({"extract-gop", "--gop-guid", kQemuVideoDxe, "-o", Path("gop.efi"), kOvmf}).ExitStatus,
      0);
  EXPECT_TRUE(Read("back.efi") == Read("gop.efi"));
}

// Firmware files that hold one GOP driver, or several, or none the signals point at.
Bytes Firmware(const std::vector<Bytes> &Files) {
  return Volume(Files);
}

// Writes Text over the bytes from 0x300 on, so the image keeps its size and headers. There is no
// bounds check: the text must end inside the image, which is why it asks for 0x400 bytes of code.
// "Intel(R) GOP Driver" has 19 characters and takes 38 bytes in UTF-16, 0x300 to 0x325. No
// terminator is added.
Bytes WithText(uint8_t Seed, const std::string &Text, bool Utf16) {
  Bytes Image = DriverImage(Seed, 0x400);
  for (size_t Index = 0; Index < Text.size(); Index++) {
    Image[0x300 + (Utf16 ? 2 * Index : Index)] = static_cast<uint8_t>(Text[Index]);
    if (Utf16) {
      Image[0x300 + 2 * Index + 1] = 0;
    }
  }
  return Image;
}

// A file GUID that is a signal by itself: ByIntelsFileGuid gives its file an empty name and a
// plain image, and still expects it to be taken.
const Guid kIntelGopFile = *Guid::Parse("7755CA7B-CA8F-43C5-889B-E1F59A93D575");

// A firmware file whose one x64 boot-service image is a PEIM's, which no DXE dispatcher starts.
Bytes PeimOnly() {
  FileOptions Peim;
  Peim.Type = 0x06;
  return Firmware({DriverFile(TestGuid(10), DriverImage(10), "IntelGopDriver", Peim)});
}

// One firmware file, the options to run extract-gop with, and what must come of it.
struct ChoiceCase {
  const char *Name;
  // A function rather than ready bytes, so the file is built when its case runs. By then static
  // initialization is over and the GUID constants of FirmwareBuilder.cpp are set.
  std::function<Bytes()> Make;
  std::vector<std::string> Options; // after the file
  // Also decides whether gop.efi must exist afterwards: only 0 may leave one.
  int Status;
  const char *Says; // in the report or the refusal
};

void PrintTo(const ChoiceCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

const ChoiceCase kChoices[] = {
    {"ByItsName",
     [] {
       // The first driver carries no signal and is there to be passed over.
       return Firmware({DriverFile(TestGuid(1), DriverImage(1), "ConSplitterDxe"),
                        DriverFile(TestGuid(2), DriverImage(2), "IntelGopDriver")});
     },
     {},
     0,
     "name=\"IntelGopDriver\""},
    {"ByIntelsFileGuid",
     [] { return Firmware({DriverFile(kIntelGopFile, DriverImage(3), "")}); },
     {},
     0,
     "7755CA7B-CA8F-43C5-889B-E1F59A93D575 name=\"\""},
    {"ByItsText",
     [] {
       // The name "Gfx" and the test GUID say nothing, so only the UTF-16 text inside the image
       // can point at it.
       return Firmware({DriverFile(TestGuid(4), WithText(4, "Intel(R) GOP Driver", true), "Gfx")});
     },
     {},
     0,
     "name=\"Gfx\""},
    {"CopiesWithTheSameBytesCountAsOne",
     [] {
       // Both images come from seed 5 and are byte for byte the same under two file GUIDs, so
       // there is nothing to choose between. The expected text leaves open which of the two files
       // is reported.
       return Firmware({DriverFile(TestGuid(5), DriverImage(5), "IntelGopDriver"),
                        DriverFile(TestGuid(6), DriverImage(5), "IntelGopDriver")});
     },
     {},
     0,
     "GOP driver from"},
    {"TwoDifferentGopDrivers",
     [] {
       return Firmware({DriverFile(TestGuid(7), DriverImage(7), "IntelGopDriver"),
                        DriverFile(TestGuid(8), DriverImage(8), "IntelGopDriver")});
     },
     {},
     1,
     "2 images look like GOP drivers; choose one with --gop-guid from:\n  "
     "5A1E0000-B0D1-4C0A-9E12-00000000AB07 name=\"IntelGopDriver\""},
    {"TwoDifferentChosenByGuid",
     [] {
       return Firmware({DriverFile(TestGuid(7), DriverImage(7), "IntelGopDriver"),
                        DriverFile(TestGuid(8), DriverImage(8), "IntelGopDriver")});
     },
     {"--gop-guid", "5a1e0000-b0d1-4c0a-9e12-00000000ab08"},
     0,
     "AB08 name=\"IntelGopDriver\""},
    {"TeImage",
     [] {
       // Just the "VZ" mark of a TE image and zeros. The file GUID makes it the candidate, and its
       // format is the reason it is refused.
       Bytes Te(0x200, 0);
       Te[0] = 'V';
       Te[1] = 'Z';
       return Firmware({File(kIntelGopFile, Section(kSectionTe, Te))});
     },
     {},
     1,
     "is a TE image, which a ROM cannot hold"},
    {"GopDriverForAnotherMachine",
     [] {
       // The name matches, but the machine is 0xAA64. A matching signal does not override the
       // check that the image is for x64.
       return Firmware({DriverFile(TestGuid(9), DriverImage(9, 0x100, 0xAA64), "IntelGopDriver")});
     },
     {},
     1,
     "is an image for aarch64 (boot-service-driver), not an x64 boot-service driver as a GOP "
     "driver for the IGD is: this GOP driver is for aarch64; QEMU's x86-64 OVMF needs an x64 "
     "one"},
    {"X64BootServiceImageOfAPeim",
     PeimOnly,
     {"--gop-guid", "5a1e0000-b0d1-4c0a-9e12-00000000ab0a"},
     1,
     "(IntelGopDriver) is in a peim file, not a DXE driver"},
    {"NoFileOfThatGuid",
     [] { return Firmware({DriverFile(TestGuid(1), DriverImage(1), "A")}); },
     {"--gop-guid", kQemuVideoDxe},
     1,
     "no file E3752948-B9A1-4770-90C4-DF41C38986BE with an image in it; choose one with "
     "--gop-guid from:\n  5A1E0000-B0D1-4C0A-9E12-00000000AB01 name=\"A\""},
    {"NoDriverToChooseInstead",
     PeimOnly,
     {"--gop-guid", kQemuVideoDxe},
     1,
     "with an image in it; the file holds no x64 DXE boot-service driver to choose instead\n"},
    {"GuidOfADriverWithoutSignals",
     [] { return Firmware({DriverFile(TestGuid(11), DriverImage(11), "Plain")}); },
     {"--gop-guid", "5A1E0000-B0D1-4C0A-9E12-00000000AB0B"},
     0,
     "igd-rom: warning: 5A1E0000-B0D1-4C0A-9E12-00000000AB0B shows none of the GOP signals "
     "(gop=none): taken as asked, but it may not be a GOP driver\n"},
    {"FirmwareForAnotherMachine",
     [] { return Firmware({DriverFile(TestGuid(12), DriverImage(12, 0x100, 0xAA64), "Console")}); },
     {},
     1,
     "no image looks like a GOP driver (no Intel GOP file GUID, name or text); no image in it is "
     "for x64, its images are for aarch64: QEMU's x86-64 OVMF needs an x64 GOP driver"},
};

class GopChoices : public ScratchDirectoryTest, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(GopChoices, TakeExactlyOneX64BootServiceDriverOrListTheChoices) {
  const ChoiceCase &Case = GetParam();
  // The output path is fixed for all cases, so the last check can look for the same file each
  // time.
  std::vector<std::string> Args = {"extract-gop", "-o", Path("gop.efi"),
                                   Write("bios.bin", Case.Make())};
  Args.insert(Args.end(), Case.Options.begin(), Case.Options.end());
  ToolRun Run = IgdRom(Args);
  EXPECT_EQ(Run.ExitStatus, Case.Status) << Run.Out << Run.Err;
  // A report and a refusal may go to different streams; joining the two lets one column of the
  // table serve both.
  EXPECT_TRUE(Contains(Run.Out + Run.Err, Case.Says)) << Run.Out << Run.Err;
  // Works in both directions: success must write the file, and a refusal must leave none behind.
  EXPECT_EQ(Exists("gop.efi"), Case.Status == 0);
}

// The Name column becomes the end of the test's name, so names must be unique within the table and
// made of letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Signals, GopChoices, testing::ValuesIn(kChoices),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(GopCommands, RealFirmwareWithoutAnIntelGopIsRefusedWithItsChoices) {
  const debian::OvmfFacts *OvmfFacts = debian::InstalledOvmf();
  const debian::AavmfFacts *Aavmf = debian::InstalledAavmf();
  // Both sets of facts are needed below, and either pointer is null when the installed release is
  // not a known one.
  if (OvmfFacts == nullptr || Aavmf == nullptr) {
    GTEST_SKIP() << "no counts of ovmf " << debian::InstalledRelease("ovmf")
                 << " or qemu-efi-aarch64 " << debian::InstalledRelease("qemu-efi-aarch64");
  }
  // Without --gop-guid only signals could pick a driver, and OVMF has none that match. The refusal
  // must still list what is there, QemuVideoDxe included, so that the user can name one.
  ToolRun Ovmf = IgdRom({"pack", "--device", "3e92", "-o", Path("igd.rom"), "--gop-from", kOvmf});
  EXPECT_EQ(Ovmf.ExitStatus, 1);
  EXPECT_TRUE(Contains(Ovmf.Err, "no GOP driver taken: no image looks like a GOP driver"));
  EXPECT_TRUE(Contains(Ovmf.Err, std::string("\n  ") + kQemuVideoDxe + " name=\"QemuVideoDxe\""));
  ToolRun Peim = IgdRom({"extract-gop", "--gop-guid", "9B3ADA4F-AE56-4C24-8DEA-F03B7558AE50", "-o",
                         Path("gop.efi"), kOvmf});
  EXPECT_EQ(Peim.ExitStatus, 1);
  // The wording comes from the facts because it depends on the installed release.
  EXPECT_TRUE(Contains(Peim.Err, OvmfFacts->PcdPeimRefusal)) << Peim.Err;
  // The machine is right this time and the subsystem is not: a runtime driver is refused just as a
  // foreign machine is.
  ToolRun Runtime = IgdRom({"extract-gop", "--gop-guid", "CBD2E4D5-7068-4FF5-B462-9822B4AD8D60",
                            "-o", Path("gop.efi"), kOvmf});
  EXPECT_TRUE(Contains(Runtime.Err, "is an image for x64 (runtime-driver)")) << Runtime.Err;
  ToolRun Arm = IgdRom({"pack", "--device", "3e92", "-o", Path("igd.rom"), "--gop-from",
                        "/usr/share/AAVMF/AAVMF_CODE.fd", "--gop-guid",
                        "DCE1B094-7DC6-45D0-9FDD-D7FC3CC3E4EF"});
  EXPECT_EQ(Arm.ExitStatus, 1);
  EXPECT_TRUE(Contains(Arm.Err, "(QemuRamfbDxe) is an image for aarch64")) << Arm.Err;
  // Covers both pack runs above, which were given the same output path.
  EXPECT_FALSE(Exists("igd.rom"));
  ToolRun ArmScan = IgdRom({"scan", "/usr/share/AAVMF/AAVMF_CODE.fd"});
  EXPECT_EQ(ArmScan.ExitStatus, 0);
  // Unlike OVMF's, this count mixes both formats. The scan must give each number in its summary
  // and name the machine once per image.
  const unsigned ArmImages = Aavmf->Pe32 + Aavmf->Te;
  EXPECT_TRUE(Contains(ArmScan.Out, ": " + std::to_string(ArmImages) + " images (" +
                                        std::to_string(Aavmf->Pe32) + " PE32, " +
                                        std::to_string(Aavmf->Te) + " TE) in " +
                                        std::to_string(Aavmf->Volumes) + " volumes"))
      << ArmScan.Out;
  EXPECT_EQ(Occurrences(ArmScan.Out, "machine=0xaa64(aarch64)"), ArmImages);
}

// Files with nothing to pack: one line on standard error, naming what the file is, exit 1.
struct UselessCase {
  const char *Name;
  // Called inside the test, so the cases that read installed firmware do so only when they run.
  std::function<Bytes()> Make;
  const char *Line;
};

void PrintTo(const UselessCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

const UselessCase kUseless[] = {
    {"Empty", [] { return Bytes(); }, "no firmware volume in it"},
    {"NoVolume", [] { return Bytes(0x10000, 0xA5); }, "no firmware volume in it"},
    {"VariableStoreOnly", [] { return ReadFileBytes("/usr/share/OVMF/OVMF_VARS_4M.fd"); },
     "1 volume, with no image in any"},
    {"DellPfs",
     [] {
       Bytes File(0x400, 0);
       std::string Mark = "PFS.HDR.";
       std::copy(Mark.begin(), Mark.end(), File.begin());
       return File;
     },
     "this is a Dell PFS update (its mark at 0x0): unpack it first"},
    {"StatesForTheOtherPolarity",
     [] {
       FileOptions Other;
       Other.ErasedOnes = false;
       return Volume({DriverFile(TestGuid(1), DriverImage(1), "A", Other)});
     },
     "1 volume, with no image in any; fv@0x0: file 5A1E0000-B0D1-4C0A-9E12-00000000AB01 at 0x48 "
     "is skipped for its state: state byte 0x07 reads as header invalid in a volume whose "
     "erased bytes are 0xff"},
    {"CutInsideTheFirstVolume",
     [] {
       Bytes Ovmf = ReadFileBytes(kOvmf);
       Ovmf.resize(0x20000);
       return Ovmf;
     },
     "fv@0x0: the volume claims 3440640 bytes, but only 131072 are there: the file is cut short"},
};

class UselessFiles : public ScratchDirectoryTest,
                     public testing::WithParamInterface<UselessCase> {};

TEST_P(UselessFiles, GetOneLineAndExitStatus1) {
  std::string File = Write("bios.bin", GetParam().Make());
  for (const std::vector<std::string> &Args : std::vector<std::vector<std::string>>{
           {"scan", File},
           {"extract-gop", "-o", Path("gop.efi"), File},
           {"pack", "--device", "3e92", "-o", Path("igd.rom"), "--gop-from", File}}) {
    ToolRun Run = IgdRom(Args);
    EXPECT_EQ(Run.ExitStatus, 1) << Joined(Args);
    EXPECT_EQ(Run.Out, "") << Joined(Args);
    EXPECT_EQ(Occurrences(Run.Err, "\n"), 1u) << Run.Err;
    EXPECT_TRUE(Contains(Run.Err, "igd-rom: " + File +
                                      ", taken for a firmware file, holds no PE32 or TE image: "))
        << Run.Err;
    EXPECT_TRUE(Contains(Run.Err, GetParam().Line)) << Run.Err;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, UselessFiles, testing::ValuesIn(kUseless),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(GopCommandLines, WrongOnesExit2WithTheReason) {
  const std::string kGuidUsage =
      "igd-rom: --gop-guid names a GUID such as 7755CA7B-CA8F-43C5-889B-E1F59A93D575";
  const CommandLineCase kCases[] = {
      {{"scan"}, 2, "igd-rom: scan takes one file: a firmware file, an option ROM or an image"},
      {{"scan", "a", "b"},
       2,
       "igd-rom: scan takes one file: a firmware file, an option ROM or an image"},
      {{"scan", "--json=yes", kOvmf}, 2, "igd-rom: scan: --json takes no value"},
      {{"extract-gop", kOvmf},
       2,
       "igd-rom: extract-gop needs -o and one file: a firmware file, an option ROM or an image"},
      {{"extract-gop", "-o", "x", "--rom-image", "first", kOvmf},
       2,
       "igd-rom: --rom-image takes a ROM image index, such as 1"},
      {{"extract-gop", "-o", "x", "--rom-image", "1", "--gop-guid", kQemuVideoDxe, kOvmf},
       2,
       "igd-rom: --gop-guid names a firmware file's driver and --rom-image a ROM's image: give "
       "only one of them"},
      {{"pack", "--device", "3e92", "-o", "x", "--rom-image", "1", "a.efi"},
       2,
       "igd-rom: --rom-image takes a ROM image index, such as 1, with --gop-from"},
      {{"extract-gop", "-o", "x", "--gop-guid", "QemuVideoDxe", kOvmf}, 2, kGuidUsage},
      {{"pack", "--device", "3e92", "-o", "x", "--gop-guid", kQemuVideoDxe, "a.efi"},
       2,
       kGuidUsage + ", with --gop-from"},
      {{"pack", "--device", "3e92", "-o", "x", "--gop-from", "-", "-"},
       2,
       "igd-rom: standard input (-) can be only one of the images"},
  };
  CheckCommandLines(IGD_ROM_EXE, kCases,
                    "usage: igd-rom pack --device ID [--vendor ID] -o ROM IMAGE...\n");
}

} // namespace
