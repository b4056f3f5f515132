// SPDX-License-Identifier: BSD-2-Clause
// igd-rom try: its command lines, and its reading of a boot's logs into a report and a verdict,
// on logs laid out as the test application, QEMU's trace and the drivers write them (the boot
// itself is the e2e.igd-rom-try test).
#include "EfiEncoder.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "ToolRun.h"
#include "bytes/LittleEndianFields.h"
#include "igd-rom/TryRom.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Tests try at two levels: command lines and missing or refused machine parts go through the
// igd-rom program, while the reading of logs is tested by calling its functions. There ReadTry
// turns the debug console, trace and serial text into a reading, and WriteTryReport writes that as
// a report with a verdict. The ROM's slots link the two, as an image in the log is matched to its
// slot by section fingerprint; the last test checks that TrySlotsOf finds the same fingerprint for
// a compressed image. Tests that set QEMU or OVMF variables clear them before they check results.
class IgdRomTry : public ScratchDirectoryTest {};

constexpr const char *kUsageLine =
    "usage: igd-rom pack --device ID [--vendor ID] -o ROM IMAGE...\n";

// Status 2 marks a command line that try cannot take, and 1 a well-formed one that names a file it
// cannot use.
TEST_F(IgdRomTry, CommandLines) {
  const std::string IgdRom = "igd-rom: ";
  // These bytes lack the 0x55AA signature. Junk is also the ROM in the cases of bad options, where
  // the option's error is expected and not the file's: options are judged before the ROM is.
  const std::string Junk = Write("junk.rom", Bytes(4096, 0x11));
  // One legacy image, which OVMF does not start.
  Bytes LegacyRom(512, 0);
  LegacyRom[0] = 0x55;
  LegacyRom[1] = 0xAA;
  LegacyRom[2] = 1;
  const std::string Legacy = Write("legacy.rom", LegacyRom);
  // The last case names an OpRegion file that does not exist as well, yet the error is about the
  // ROM, which is therefore judged first.
  const CommandLineCase Cases[] = {
      {{"try"}, 2, IgdRom + "try takes one ROM"},
      {{"try", Junk, Junk}, 2, IgdRom + "try takes one ROM"},
      {{"try", "--timeout", "0", Junk}, 2, IgdRom + "--timeout takes seconds, 1 to 3600"},
      {{"try", "--device", "zz", Junk},
       2,
       IgdRom + "--device takes the IGD's device id in hexadecimal, such as 3e92, or its vendor "
                "and device ids as lspci -nn prints them, such as 8086:3e92"},
      {{"try", "--json", Junk}, 2, IgdRom + "try: unknown option --json"},
      {{"try", Path("none.rom")},
       1,
       IgdRom + "cannot open " + Path("none.rom") + ": No such file or directory"},
      {{"try", Junk},
       1,
       IgdRom + Junk +
           " is no option ROM (igd-rom pack --gop-from takes the GOP driver out of a firmware "
           "file)"},
      {{"try", QUORVEL_EFI},
       1,
       IgdRom + QUORVEL_EFI +
           " is a UEFI image, not an option ROM (igd-rom pack makes a ROM of "
           "it)"},
      {{"try", "--opregion", Path("none.bin"), Legacy},
       1,
       IgdRom + Legacy +
           " holds no EFI image for the firmware to start (igd-rom list shows what "
           "it holds)"},
  };
  CheckCommandLines(IGD_ROM_EXE, Cases, kUsageLine);
}

// A machine part that the environment names and that is not there is named as the user gave
// it, before any VM is started.
TEST_F(IgdRomTry, MissingMachinePartsAreNamed) {
  const std::string Rom = Path("igd.rom");
  ASSERT_EQ(RunTool(IGD_ROM_EXE, {"pack", "--device", "3e92", "-o", Rom, QUORVEL_EFI,
                                  VANTREL_EFI})
                .ExitStatus,
            0);
  const std::string Missing = Path("none");
  struct Case {
    const char *Name;
    std::vector<std::pair<const char *, std::string>> Environment;
    std::string Error;
  };
  const Case Cases[] = {
      {"QEMU names no program",
       {{"QEMU", Missing}},
       "igd-rom: QEMU names " + Missing + ", which is not there\n"},
      {"OVMF_CODE and OVMF_VARS name no images",
       {{"OVMF_CODE", Missing}, {"OVMF_VARS", Missing}},
       "igd-rom: no OVMF images (Debian's ovmf package has them; OVMF_CODE and OVMF_VARS name "
       "others)\n"},
  };
  for (const Case &Row : Cases) {
    SCOPED_TRACE(Row.Name);
    // Set in the test's own process for the tool to inherit; the 1 lets the value replace one that
    // the user's environment already has.
    for (const auto &[Name, Value] : Row.Environment) {
      setenv(Name, Value.c_str(), 1);
    }
    ToolRun Run = RunTool(IGD_ROM_EXE, {"try", Rom});
    for (const auto &[Name, Value] : Row.Environment) {
      unsetenv(Name);
    }
    EXPECT_EQ(Run.ExitStatus, 1);
    EXPECT_EQ(Run.Err, Row.Error);
    EXPECT_EQ(Run.Out, "");
  }
}

// The ROM of the cases: Quorvel, Vantrel and a graphics driver, by section fingerprint.
const std::vector<igdrom::TrySlot> kSlots = {{0, "Quorvel", true, 0x11111111},
                                             {1, "Vantrel", true, 0x22222222},
                                             {2, "an EFI image", false, 0x33333333}};

// The sections field is what matches a loaded image to kSlots, so 0x22222222 is Vantrel. The
// number after "image:" is the log's own and need not be the slot: in the NoVantrel case, image 1
// has the fingerprint 0x33333333, which is slot 2.
const std::string kImages = "image: 0 base 0x1000 bytes 0x5000 entry 0x1000 size-of-image 0x5000 "
                            "timestamp 0x0 sections 0x11111111\n"
                            "image: 1 base 0x9000 bytes 0x5000 entry 0x10AC size-of-image 0x5000 "
                            "timestamp 0x0 sections 0x22222222\n"
                            "image: 2 base 0xE000 bytes 0x5000 entry 0x1000 size-of-image 0x5000 "
                            "timestamp 0x0 sections 0x33333333\n";
const std::string kConnect = "info: connecting the played IGD, handle 0xAB00\n";
// The trace of a Supported() call: both protocols are opened and closed again. When nothing comes
// after these lines, the report says that Supported() refused the device.
const std::string kSupported =
    "call: image 2 OpenProtocol(handle 0xAB00, DevicePath, attributes 0x10) = EFI_SUCCESS (0x0)\n"
    "call: image 2 CloseProtocol(handle 0xAB00, DevicePath) = EFI_SUCCESS (0x0)\n"
    "call: image 2 OpenProtocol(handle 0xAB00, PciIo, attributes 0x10) = EFI_SUCCESS (0x0)\n"
    "call: image 2 PciIo.Pci.Read(0x0, 16 x 4 bytes) = EFI_SUCCESS (0x0)\n"
    "call: image 2 CloseProtocol(handle 0xAB00, PciIo) = EFI_SUCCESS (0x0)\n";
// Here PciIo is opened again and stays open, and the device is enabled. These calls are what moves
// the report from a refusal in Supported() to a stop in Start().
const std::string kStart =
    "call: image 2 OpenProtocol(handle 0xAB00, PciIo, attributes 0x10) = EFI_SUCCESS (0x0)\n"
    "call: image 2 PciIo.Attributes(Enable, 0x700) = EFI_SUCCESS (0x0)\n";
// This lookup is the border between two verdicts: without it the driver counts as stopped before
// it looked for VANTREL_PROTOCOL.
const std::string kLocate = "call: image 2 LocateProtocol(VANTREL_PROTOCOL) = EFI_SUCCESS (0x0)\n";
const std::string kGotVbt = "call: image 2 VANTREL_PROTOCOL.GetVbtData(VBT at 0x1F73B000 of "
                            "0x1600 bytes, BDB version 244) = EFI_SUCCESS (0x0)\n";
const std::string kNoVbt =
    "call: image 2 VANTREL_PROTOCOL.GetVbtData() = EFI_UNSUPPORTED (0x8000000000000003)\n";
// The last line of a complete run. Where it is missing, the verdict is that the VM did not finish,
// whatever calls came before.
const std::string kClosing = "40 passed, 0 failed\n";
// Register 0x0 holds the vendor id in its low half and the device id in its high half, so
// 0x29188086 is device 0x2918 of vendor 0x8086. The place of such a read matters: here two of them
// lie between the reads of 0xf8 and 0xf4, while in StopWithoutIdReads the only one comes after
// 0xf4 and does not count as a driver's.
const std::string kIdReads = "pci_cfg_read pci-testdev 00:02.0 @0xfc -> 0x1f7e8000\n"
                             "pci_cfg_read pci-testdev 00:02.0 @0xf8 -> 0x0\n"
                             "pci_cfg_read pci-testdev 00:02.0 @0x0 -> 0x51b36\n"
                             "pci_cfg_read ICH9-LPC 00:1f.0 @0x0 -> 0x29188086\n"
                             "pci_cfg_read pci-testdev 00:02.0 @0xf4 -> 0x0\n"
                             "pci_cfg_read pci-testdev 00:02.0 @0x0 -> 0x51b36\n";

struct TryCase {
  const char *Name;
  std::string DebugConsole;
  std::string Trace;
  std::string Bound;   // the report's "bound" line, "" where there is no graphics driver
  std::string Verdict; // the report's first verdict line
};

// GoogleTest finds this function by the type of its argument and shows the name when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const TryCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

class IgdRomTryReport : public testing::TestWithParam<TryCase> {};

// The serial text and the finished flag are the same for each case, so the verdicts differ only by
// the debug console and the trace. The slots given to the report must be those that ReadTry had,
// because the reading refers to its images by slot.
TEST_P(IgdRomTryReport, SaysHowFarTheDriverGot) {
  const TryCase &Case = GetParam();
  igdrom::TryLogs Logs;
  Logs.DebugConsole = Case.DebugConsole;
  Logs.Trace = Case.Trace;
  Logs.Serial = "brivok Quorvel QuorvelEntryPoint: OpRegion size 0x2000 stolen size 0x4000000\r\n"
                "brivok Vantrel GetVbtData: VBT Version 244 size 0x1600\r\n";
  // Set for NoClosingLine too: there the verdict of an unfinished run follows from the missing
  // closing line, not from this flag.
  Logs.Finished = true;
  std::ostringstream Out;
  igdrom::TryReading Reading = igdrom::ReadTry(Logs, kSlots);
  igdrom::WriteTryReport({"igd.rom", 3, 0x3E92, "a sample OpRegion (8192 bytes)"}, kSlots, Reading,
                         Out);
  const std::string Report = Out.str();
  EXPECT_NE(Report.find("brivok Vantrel GetVbtData: VBT Version 244 size 0x1600\n"),
            std::string::npos)
      << Report;
  if (!Case.Bound.empty()) {
    EXPECT_NE(Report.find("  bound to the played IGD: " + Case.Bound + "\n"), std::string::npos)
        << Report;
  }
  size_t Verdict = Report.find("verdict: ");
  ASSERT_NE(Verdict, std::string::npos) << Report;
  EXPECT_EQ(Report.substr(Verdict, Report.find('\n', Verdict) - Verdict),
            "verdict: " + Case.Verdict)
      << Report;
}

const std::string kGotTheVbt =
    "the graphics driver got the VBT from Vantrel (VBT of 0x1600 bytes, BDB version 244): the "
    "ROM's order and the protocol work. On the real VM it goes on to drive the IGD's display "
    "engine, which a VM without the IGD cannot play.";

// The first cases go back from full success towards nothing: the VBT received, then refused, then
// no lookup, then Supported() alone, then no call at all. The next ones vary which images were
// loaded, and the last one lacks the closing line. GotTheVbt has the GetVbtData line twice, which
// must not change the verdict. The lambda names each test after its case, so a new name must be
// unique and made of letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Boots, IgdRomTryReport,
    testing::Values(
        TryCase{"GotTheVbt",
                kImages + kConnect + kSupported + kStart + kLocate + kGotVbt + kGotVbt +
                    "info: ConnectController on the played IGD answered EFI_SUCCESS (0x0)\n" +
                    kClosing,
                "", "yes, its Start() succeeded", kGotTheVbt},
        TryCase{"GetVbtDataRefused",
                kImages + kConnect + kSupported + kStart + kLocate + kNoVbt +
                    "info: ConnectController on the played IGD answered EFI_NOT_FOUND "
                    "(0x800000000000000E)\n" +
                    kClosing,
                "",
                "its Start() ran and gave up (ConnectController answered EFI_NOT_FOUND "
                "(0x800000000000000E))",
                "the graphics driver called GetVbtData, which answered EFI_UNSUPPORTED "
                "(0x8000000000000003): Vantrel's lines above say why."},
        TryCase{"PortIoIdsThenStop",
                kImages + kConnect + kSupported + kStart +
                    "info: ConnectController on the played IGD answered EFI_NOT_FOUND "
                    "(0x800000000000000E)\n" +
                    kClosing,
                kIdReads, "", std::string(igdrom::kPortIoVerdict) + "."},
        TryCase{"StopWithoutIdReads", kImages + kConnect + kSupported + kStart + kClosing,
                // The reads after the closing mark are no longer the drivers'.
                "pci_cfg_read pci-testdev 00:02.0 @0xf8 -> 0x0\n"
                "pci_cfg_read pci-testdev 00:02.0 @0xf4 -> 0x0\n"
                "pci_cfg_read pci-testdev 00:02.0 @0x0 -> 0x51b36\n",
                "",
                "the driver stopped in Start() before it looked for VANTREL_PROTOCOL, for a "
                "reason this VM does not show."},
        TryCase{"SupportedRefused", kImages + kConnect + kSupported + kClosing, "",
                "no, its Supported() refused it",
                "the graphics driver's Supported() refused the played IGD: it is no driver for "
                "this device id, or it checks more of the device than a VM without the IGD can "
                "play."},
        TryCase{"NeverLooked", kImages + kConnect + kClosing, "", "no",
                "the graphics driver never looked at the played IGD."},
        TryCase{"OnlyOurDrivers",
                "image: 0 base 0x1000 bytes 0x5000 sections 0x11111111\n"
                "image: 1 base 0x9000 bytes 0x5000 sections 0x22222222\n" +
                    kConnect + kClosing,
                "", "",
                "the ROM holds no graphics driver besides Quorvel and Vantrel: both ran, and "
                "nothing asked for the VBT."},
        TryCase{"NoVantrel",
                "image: 0 base 0x1000 bytes 0x5000 sections 0x11111111\n"
                "image: 1 base 0xE000 bytes 0x5000 sections 0x33333333\n" +
                    kConnect + kClosing,
                "", "no",
                "the firmware did not start both Quorvel and Vantrel from the ROM: without them "
                "no driver gets a VBT."},
        TryCase{"NothingLoaded", kConnect + kClosing, "", "",
                "the firmware loaded no image of the ROM (igd-rom list shows what it holds)."},
        TryCase{"NoClosingLine", kImages + kConnect + kSupported, "", "",
                "the VM did not finish its run: the firmware or a driver of the ROM stopped "
                "it."}),
    [](const testing::TestParamInfo<TryCase> &Info) { return Info.param.Name; });

// Logs of any shape are read without a fault: cut lines, numbers out of range, stray marks.
TEST(IgdRomTryReading, OddLinesAreSteppedOver) {
  igdrom::TryLogs Logs;
  // Two images come out of these lines: image 7, known only by a call, and image 0, whose
  // fingerprint is not a number. The call of "image x" and the empty "image:" line add none.
  Logs.DebugConsole = "call: image 7 LocateProtocol(PciIo) = EFI_SUCCESS (0x0)\n"
                      "call: image x\nimage: \nimage: 0 sections 0xZZ\ncall: image 0\n"
                      "info: connecting the played IGD, handle \n";
  Logs.Trace = "pci_cfg_read\npci_cfg_read a b\npci_cfg_read pci-testdev 00:02.0 @0xf8\n";
  igdrom::TryReading Reading = igdrom::ReadTry(Logs, kSlots);
  // The images stand in order of their numbers, not of appearance: image 7 comes first in the log
  // but is Images[1]. Image 0 has one call with empty text, from the line that was cut after its
  // number.
  ASSERT_EQ(Reading.Images.size(), 2u);
  EXPECT_FALSE(Reading.Images[1].Slot.has_value());
  EXPECT_EQ(Reading.Images[0].Calls, std::vector<std::string>{""});
  EXPECT_FALSE(Reading.Finished);
  EXPECT_TRUE(Reading.IdReads.empty());
}

// QEMU that refuses what it is given ends at once: try says so with QEMU's own reason, not
// as a VM that the ROM's drivers stopped.
TEST_F(IgdRomTry, QemuThatRefusesItsFilesIsNamedWithItsReason) {
  const std::string Qemu = "/usr/bin/qemu-system-x86_64";
  // Without an executable QEMU there is no refusal to observe, so the test is skipped and does not
  // fail.
  if (access(Qemu.c_str(), X_OK) != 0) {
    GTEST_SKIP() << Qemu << " is missing (scripts/install-deps installs it)";
  }
  const std::string Rom = Path("igd.rom");
  ASSERT_EQ(RunTool(IGD_ROM_EXE, {"pack", "--device", "3e92", "-o", Rom, QUORVEL_EFI,
                                  VANTREL_EFI})
                .ExitStatus,
            0);
  // No firmware image: QEMU wants a multiple of 4 KiB for its flash.
  const std::string Flash = Write("flash.fd", Bytes(512, 0xFF));
  // Unlike the missing paths tested above, these all name files that exist, so try gets as far as
  // starting QEMU, and it is QEMU that turns down the 512 bytes of flash.
  setenv("QEMU", Qemu.c_str(), 1);
  setenv("OVMF_CODE", Flash.c_str(), 1);
  setenv("OVMF_VARS", Flash.c_str(), 1);
  ToolRun Run = RunTool(IGD_ROM_EXE, {"try", Rom});
  for (const char *Name : {"QEMU", "OVMF_CODE", "OVMF_VARS"}) {
    unsetenv(Name);
  }
  EXPECT_EQ(Run.ExitStatus, 1);
  EXPECT_TRUE(FirstLine(Run.Err).starts_with(
      "igd-rom: " + Qemu +
      " exited with status 1: qemu-system-x86_64: system firmware block device pflash0 has "
      "invalid size"))
      << Run.Err;
  EXPECT_EQ(Run.Out, "");
}

// A driver of the ROM that writes on the debug console or COM1 cannot move the user's cursor
// or clear the screen through the report.
TEST(IgdRomTryReading, ControlCharactersReachTheReportEscaped) {
  // The first sequence clears a terminal's screen; the second sets its window title and ends with
  // the bell character, 0x07. One arrives by the debug console and the other by the serial port,
  // so both ways into the report are covered.
  igdrom::TryLogs Logs;
  Logs.DebugConsole = kImages + "call: image 2 LocateProtocol(\x1b[2J) = EFI_SUCCESS (0x0)\n";
  Logs.Serial = "brivok Quorvel \x1b]0;title\a\r\n";
  std::ostringstream Out;
  igdrom::WriteTryReport({"igd.rom", 3, 0x3e92, "a sample"}, kSlots,
                         igdrom::ReadTry(Logs, kSlots), Out);
  // A control character is written out as a backslash, an x and two hexadecimal digits. The CR
  // that ends the serial line is dropped instead, as the expected text goes straight from \x07 to
  // the newline.
  EXPECT_TRUE(Contains(Out.str(), "    LocateProtocol(\\x1b[2J) = EFI_SUCCESS (0x0)\n"));
  EXPECT_TRUE(Contains(Out.str(), "  brivok Quorvel \\x1b]0;title\\x07\n"));
  EXPECT_EQ(Out.str().find('\x1b'), std::string::npos);
}

// Intel's GOP drivers come compressed in their ROMs: such an image is known by its decoded PE
// image, the one the firmware loads, as the same image stored plain is.
TEST(IgdRomTrySlots, CompressedImagesAreKnownByTheirDecodedImage) {
  std::ifstream File(QUORVEL_EFI, std::ios::binary);
  const std::vector<uint8_t> Pe((std::istreambuf_iterator<char>(File)),
                                std::istreambuf_iterator<char>());
  ASSERT_FALSE(Pe.empty());
  rom::PackResult Plain = rom::Pack({{"Quorvel.efi", Pe}}, {0x8086, 0x3E92});
  ASSERT_TRUE(Plain.Rom) << Plain.Rom.Reason();
  rom::RomListing PlainListing = rom::Read(*Plain.Rom);
  ASSERT_EQ(PlainListing.Images.size(), 1u);
  // The same image, its PE image replaced by the stream of the UEFI standard's compression.
  const uint64_t PeOffset = PlainListing.Images[0].PeOffset;
  std::vector<uint8_t> Packed(Plain.Rom->begin(), Plain.Rom->begin() + PeOffset);
  const std::vector<uint8_t> Stream = efi_test::EncodeEfi(Pe, decompress::EfiVariant::Efi11);
  Packed.insert(Packed.end(), Stream.begin(), Stream.end());
  // The length fields count whole blocks, so the image is filled up before it is measured: 5000
  // bytes would become 5120, which is 10 blocks.
  Packed.resize((Packed.size() + 511) / 512 * 512, 0);
  const auto Units = static_cast<uint16_t>(Packed.size() / 512);
  // The stream differs in size from the PE image it replaces, so both places that state the length
  // are rewritten, here and at 0x10 of the PCI data structure; otherwise they would still describe
  // the plain image.
  bytes::Put<uint16_t>(Packed, 0x02, Units);
  bytes::Put<uint16_t>(Packed, 0x0C, 1);
  const uint16_t Pcir = bytes::Get<uint16_t>(Packed, 0x18);
  bytes::Put<uint16_t>(Packed, Pcir + 0x10u, Units);
  rom::RomListing PackedListing = rom::Read(Packed);
  ASSERT_EQ(PackedListing.Images.size(), 1u);
  ASSERT_EQ(PackedListing.Images[0].Header.CompressionType, 1);

  std::vector<igdrom::TrySlot> PlainSlots = igdrom::TrySlotsOf(*Plain.Rom, PlainListing);
  std::vector<igdrom::TrySlot> PackedSlots = igdrom::TrySlotsOf(Packed, PackedListing);
  ASSERT_EQ(PlainSlots.size(), 1u);
  ASSERT_EQ(PackedSlots.size(), 1u);
  // Two missing fingerprints would compare equal, so the plain image must have one before the
  // comparison proves anything.
  ASSERT_TRUE(PlainSlots[0].Section.has_value());
  EXPECT_EQ(PackedSlots[0].Section, PlainSlots[0].Section);
  EXPECT_EQ(PackedSlots[0].What, "Quorvel");
  EXPECT_TRUE(PackedSlots[0].ProjectDriver);
}

} // namespace
