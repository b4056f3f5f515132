// SPDX-License-Identifier: BSD-2-Clause
// The dry run as a user runs it: the igd-dryrun program on OpRegion files built by the fixture
// builder, each run a fresh process, as each boot is a fresh machine with freshly loaded images.
#include "DryRunRun.h"
#include "ScratchDirectory.h"
#include "fixtures/OpRegionBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using Bytes = std::vector<uint8_t>;
using Outcome = DryRunOutcome;

// Mailbox 4, and so a VBT kept in it, starts at this offset of the OpRegion. A raw VBT lies behind
// the mailboxes instead, at the offset a test passes to the builder.
constexpr size_t kMailboxOffset = 0x400;
// This offset counts from the start of the VBT, not of the OpRegion: in a mailbox OpRegion the
// checksum byte is at 0x400 + 0x1A = 0x41A.
constexpr size_t kChecksumOffset = 0x1A;

class IgdDryRunTest : public ScratchDirectoryTest {};

// The VBT as it lies in the OpRegion, with its checksum repaired as a copy must be.
Bytes RepairedVbt(const Bytes &OpRegion, size_t Offset, size_t Size) {
  // The repair works on a copy, so the caller's OpRegion keeps the bytes that were written to the
  // input file. Offset + Size must not pass the end of OpRegion, since the iterator arithmetic
  // checks nothing.
  Bytes Vbt(OpRegion.begin() + static_cast<std::ptrdiff_t>(Offset),
            OpRegion.begin() + static_cast<std::ptrdiff_t>(Offset + Size));
  // The sum includes the old checksum byte, so taking it off that byte makes all Size bytes add up
  // to 0 modulo 256. In LegacyModeMailboxVbt the byte goes from 0x34 to 0xfd, which means that the
  // bytes summed to 0x37. A sum that is already 0 leaves the byte alone.
  Vbt[kChecksumOffset] = static_cast<uint8_t>(Vbt[kChecksumOffset] - fixtures::ByteSum(Vbt, Size));
  return Vbt;
}

TEST_F(IgdDryRunTest, LegacyModeMailboxVbt) {
  // A VBT of 0x1000 bytes with BDB version 228, the two numbers that Vantrel's serial line and the
  // verdict must repeat below.
  Bytes OpRegion = fixtures::MakeMailboxOpRegion(0x1000, 228);
  Outcome Run =
      DryRun({"--bdsm-size", "64M", "--vbt-out", Path("vbt.bin"), Write("opregion.bin", OpRegion)});
  // Stops here on a failed run, because the checks below would only repeat that failure. Status 0
  // needs both a usable VBT and stolen memory that was placed; without the latter the status is 3.
  ASSERT_EQ(Run.Status, 0) << Run.Output;
  // 64M is 64 * 1048576 = 67108864 bytes, or 0x4000000. The same size comes back as 16384 pages of
  // 4 KiB and as Quorvel's stolen size.
  EXPECT_TRUE(Contains(Run.Output, "fw_cfg: etc/igd-bdsm-size, 0x4000000 (67108864 bytes)"));
  EXPECT_TRUE(Contains(Run.Output, "Quorvel: entry returned EFI_SUCCESS"));
  EXPECT_TRUE(Contains(Run.Output,
                       "2 pages of EfiACPIMemoryNVS: the OpRegion copy, the file's bytes "
                       "then zeros"))
      << Run.Output;
  EXPECT_TRUE(Contains(Run.Output, "16384 pages of EfiReservedMemoryType: the stolen memory"))
      << Run.Output;
  EXPECT_TRUE(Contains(Run.Output, "Quorvel: wrote ASLS (0xfc) = 0x"));
  EXPECT_TRUE(Contains(Run.Output, "Quorvel: wrote BDSM (0x5c) = 0x"));
  // The run names no device, so it gets 3e92, whose BDSM is the 32-bit register at 0x5c. A write
  // to 0xc0 would mean that the wrong generation was chosen.
  EXPECT_FALSE(Contains(Run.Output, "(0xc0)")) << "a generation 9 IGD by default";
  // One string spans the heading and both lines, so it also checks their order and that nothing
  // stands between them.
  EXPECT_TRUE(Contains(Run.Output,
                       "\nQuorvel serial:\n  brivok Quorvel QuorvelEntryPoint: OpRegion size "
                       "0x2000 stolen size 0x4000000\n  brivok Quorvel OnPciIoArrival: "
                       "0000:00:02.0 8086:3e92 class 0x030000\n"))
      << Run.Output;
  EXPECT_TRUE(Contains(Run.Output, ", BDSM 0x5C written\n")) << Run.Output;
  EXPECT_TRUE(Contains(Run.Output,
                       "Vantrel serial:\n  brivok Vantrel GetVbtData: VBT Version 228 size "
                       "0x1000\nGetVbtData"))
      << "Vantrel's lines alone under its heading\n"
      << Run.Output;
  EXPECT_TRUE(Contains(Run.Output, "GetVbtData: EFI_SUCCESS, VBT copy at 0x"));
  EXPECT_TRUE(Contains(Run.Output, ", 4096 bytes\n"));
  // The written file must differ from the input's VBT in the checksum byte alone, so the
  // comparison covers the other 4095 bytes too.
  EXPECT_EQ(Read("vbt.bin"), RepairedVbt(OpRegion, kMailboxOffset, 0x1000));
  // The expected verdict breaks off at 0x and goes on after the number, here and in the two checks
  // below, because the addresses are whatever the run allocated.
  EXPECT_TRUE(Contains(Run.Out,
                       "\nVerdict:\n"
                       "  VBT: a graphics output driver gets a usable VBT: 4096 bytes from "
                       "mailbox 4, signature \"$VBT\", BDB version 228\n"
                       "  Checksum: wrong in the file; Vantrel repaired the copy (checksum byte "
                       "0x34 in the file, 0xfd in the copy)\n"
                       "  OpRegion: Quorvel placed the copy at 0x"))
      << Run.Out;
  EXPECT_TRUE(Contains(Run.Out, ", below 4 GiB, and wrote its address to ASLS\n"
                                "  Stolen memory: 64 MiB placed at 0x"));
  EXPECT_TRUE(Contains(Run.Out, ", below 4 GiB; the IGD's 32-bit BDSM at 0x5c took it, as for "
                                "generation 6 to 9 IGDs (device 3e92)\n"
                                "  A graphics output driver would get a usable VBT, and every "
                                "placement succeeded: exit status 0.\n"));
  // The report and the drivers' messages belong on standard output; a run that succeeds leaves
  // standard error empty.
  EXPECT_EQ(Run.Err, "");
}

// Without the stolen size the run places the OpRegion only, and says that it would not light a
// GOP driver up, with an exit status of its own.
TEST_F(IgdDryRunTest, UptModeRawVbtOnThePcMachine) {
  // The raw VBT starts at 0x2000, directly behind the 8 KiB OpRegion, and has 0x2400 bytes, so the
  // whole file has 0x4400.
  Bytes OpRegion = fixtures::MakeRawOpRegion(0x2000, 0x2400, 235);
  Outcome Run = DryRun({"--qemu-version", "10.1", "--machine", "pc", "--device", "4680",
                        "--vbt-out", Path("vbt.bin"), Write("opregion.bin", OpRegion)});
  // Status 3 sets this outcome apart from a failure, which is 1: the VBT is usable, but no stolen
  // memory was placed.
  ASSERT_EQ(Run.Status, 3) << Run.Output;
  EXPECT_TRUE(Contains(Run.Output, "host bridge 0x1237"));
  EXPECT_TRUE(Contains(Run.Output, "QEMU: 10.1 (--qemu-version), UPT mode\n")) << Run.Output;
  EXPECT_TRUE(Contains(Run.Output, "fw_cfg: no etc/igd-bdsm-size (QEMU 10.1 publishes one: "
                                   "--bdsm-size gives its size, which igd-host check tells)\n"))
      << Run.Output;
  // 0x4400 bytes are 4.25 pages of 4 KiB, rounded up to 5; the zeros fill the rest of the last
  // page.
  EXPECT_TRUE(Contains(Run.Output,
                       "5 pages of EfiACPIMemoryNVS: the OpRegion copy, the file's bytes "
                       "then zeros"))
      << Run.Output;
  // The search for capital letters finds a register write or its report, but not the file name
  // etc/igd-bdsm-size or the option --bdsm-size, which the report does print.
  EXPECT_FALSE(Contains(Run.Output, "BDSM")) << Run.Output;
  EXPECT_FALSE(Contains(Run.Output, "the stolen memory")) << Run.Output;
  EXPECT_TRUE(Contains(Run.Output, "brivok Vantrel GetVbtData: VBT Version 235 size 0x2400\n"))
      << Run.Output;
  // The raw VBT is taken from behind the OpRegion, not from the mailbox at 0x400, and gets the
  // same checksum repair.
  EXPECT_EQ(Read("vbt.bin"), RepairedVbt(OpRegion, 0x2000, 0x2400));
  EXPECT_TRUE(Contains(Run.Out,
                       "  VBT: a graphics output driver gets a usable VBT: 9216 bytes from "
                       "the raw VBT at offset 0x2000, signature \"$VBT\", BDB version 235\n"))
      << Run.Out;
  EXPECT_TRUE(Contains(Run.Out, "  Stolen memory: none published, so none placed\n"
                                "  OpRegion only: a GOP driver that needs stolen memory stays "
                                "dark, though a graphics output driver would get a usable VBT: "
                                "exit status 3.\n"))
      << Run.Out;
}

TEST_F(IgdDryRunTest, AVbtWhoseChecksumIsRightIsLeftAsItIs) {
  fixtures::OpRegionSpec Region;
  // 0x800 bytes in the mailbox fill 0x400 up to 0xC00 of the file, the range compared below. The
  // builder's own VBT has a right checksum, which this test relies on.
  Region.MailboxVbt = fixtures::MakeVbt({.Size = 0x800});
  Bytes OpRegion = fixtures::MakeOpRegion(Region);
  Outcome Run = DryRun({"--vbt-out", Path("vbt.bin"), Write("opregion.bin", OpRegion)});
  EXPECT_EQ(Run.Status, 3) << Run.Output;
  // Compared with the input's bytes directly, not through RepairedVbt, since Vantrel must not
  // change a byte here.
  EXPECT_EQ(Read("vbt.bin"), Bytes(OpRegion.begin() + 0x400, OpRegion.begin() + 0xC00));
  // The expected value is read from the built file, so the test holds whatever checksum the
  // builder comes to.
  const uint8_t Checksum = OpRegion[0x400 + kChecksumOffset];
  char Line[128];
  std::snprintf(
      Line, sizeof(Line),
      "  Checksum: right in the file; Vantrel left the checksum byte as it was (0x%02x)\n",
      Checksum);
  EXPECT_TRUE(Contains(Run.Out, Line)) << Run.Out;
}

// The device ID decides the register, as QEMU decides which one it emulates; a register QEMU
// does not emulate for the device loses the write, and the dry run says so.
TEST_F(IgdDryRunTest, DeviceIdChoosesTheStolenMemoryRegister) {
  // One OpRegion serves the three runs, so their different outcomes come from the device ID, the
  // QEMU release and the published size.
  std::string OpRegion = Write("opregion.bin", fixtures::MakeMailboxOpRegion());
  Outcome Gen12 = DryRun({"--device", "4680", "--bdsm-size", "64M", OpRegion});
  ASSERT_EQ(Gen12.Status, 0) << Gen12.Output;
  EXPECT_TRUE(Contains(Gen12.Output, "IGD 8086:4680 class 0x030000 at 00:02.0")) << Gen12.Output;
  EXPECT_TRUE(Contains(Gen12.Output, "Quorvel: wrote BDSM low half (0xc0) = 0x")) << Gen12.Output;
  // The address is split over two 32-bit registers. The stolen memory is placed below 4 GiB, so
  // the upper half is 0.
  EXPECT_TRUE(Contains(Gen12.Output, "Quorvel: wrote BDSM high half (0xc4) = 0x0\n"))
      << Gen12.Output;
  EXPECT_FALSE(Contains(Gen12.Output, "(0x5c)")) << Gen12.Output;
  EXPECT_FALSE(Contains(Gen12.Output, "does not emulate")) << Gen12.Output;
  EXPECT_TRUE(Contains(Gen12.Output, "EfiReservedMemoryType: the stolen memory")) << Gen12.Output;
  EXPECT_TRUE(Contains(Gen12.Output, ", BDSM 0xC0 written\n")) << Gen12.Output;

  // QEMU 7.2 takes a generation 12 IGD for generation 8 in legacy mode and emulates 0x5C.
  Outcome Old = DryRun({"--qemu-version", "7.2", "--machine", "pc", "--device", "4680",
                        "--bdsm-size", "65M", OpRegion});
  // The VBT is just as usable as in the run above, yet the status is 1, not 3: stolen memory was
  // published and placed, but its address went to a register that is not there.
  EXPECT_EQ(Old.Status, 1) << Old.Output;
  EXPECT_TRUE(Contains(Old.Output, "QEMU: 7.2 (--qemu-version), legacy mode\n")) << Old.Output;
  // Quorvel goes by the device ID and still writes 0xc0, while this QEMU emulates 0x5C.
  EXPECT_TRUE(Contains(Old.Output, "Quorvel: wrote BDSM low half (0xc0) = 0x")) << Old.Output;
  EXPECT_TRUE(Contains(Old.Output, ", which QEMU does not emulate for this IGD: the write is lost"))
      << Old.Output;

  // From 10.1 on QEMU publishes a size of 0 for a device it does not know, whatever is asked.
  Outcome Unknown = DryRun({"--device", "0x64a0", "--bdsm-size", "64M", OpRegion});
  // With a published size of 0 the run ends as one without stolen memory does, with status 3,
  // although the command line asked for 64M.
  EXPECT_EQ(Unknown.Status, 3) << Unknown.Output;
  // The message names 11.2 because the run gives no --qemu-version.
  EXPECT_TRUE(Contains(Unknown.Output, "fw_cfg: etc/igd-bdsm-size, 0x0 (0 bytes), as QEMU 11.2 "
                                       "publishes for a generation it does not know (not "
                                       "--bdsm-size)\n"))
      << Unknown.Output;
  EXPECT_FALSE(Contains(Unknown.Output, "Quorvel: wrote BDSM")) << Unknown.Output;
}

// The class code as lspci -nn prints it (class and sub-class) or whole; the run says how it
// read it, and Quorvel serves only the two classes of an Intel display controller.
TEST_F(IgdDryRunTest, ClassCodeDecidesWhetherQuorvelServesTheIgd) {
  std::string OpRegion = Write("opregion.bin", fixtures::MakeMailboxOpRegion());
  // The wording shared by the rows with four digits. The rows with six digits give the programming
  // interface themselves, so they are read without it.
  const std::string Lspci = " read as lspci prints it, class 03 and sub-class ";
  struct Case {
    const char *Class;
    const char *Code;
    std::string Reading; // the line after the machine's
    // Served needs the whole code to match 0x030000 or 0x038000. 0x038001 has the right class and
    // sub-class but another programming interface, so it is refused.
    bool Served;
  } Cases[] = {
      {"038000", "0x038000",
       "--class 038000 read as class 03, sub-class 80 and programming interface 00: 0x038000",
       true},
      {"0380", "0x038000", "--class 0380" + Lspci + "80, so programming interface 00: 0x038000",
       true},
      {"0x0300", "0x030000", "--class 0x0300" + Lspci + "00, so programming interface 00: 0x030000",
       true},
      {"0x038001", "0x038001",
       "--class 0x038001 read as class 03, sub-class 80 and programming interface 01: 0x038001",
       false},
      {"0302", "0x030200", "--class 0302" + Lspci + "02, so programming interface 00: 0x030200",
       false},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Class);
    // The stolen size is given so that a served IGD can reach status 0; without it the run would
    // end with 3.
    Outcome Run = DryRun({"--class", One.Class, "--bdsm-size", "1M", OpRegion});
    EXPECT_EQ(Run.Status, One.Served ? 0 : 1) << Run.Output;
    const std::string Class = std::string(" class ") + One.Code;
    // The class line must follow the IGD line directly, which ties the reading to the code that
    // the machine was given.
    EXPECT_TRUE(
        Contains(Run.Out, "IGD 8086:3e92" + Class + " at 00:02.0\nclass: " + One.Reading + "\n"))
        << Run.Out;
    if (One.Served) {
      EXPECT_TRUE(
          Contains(Run.Out, "brivok Quorvel OnPciIoArrival: 0000:00:02.0 8086:3e92" + Class + "\n"))
          << Run.Out;
      EXPECT_TRUE(Contains(Run.Out, "Quorvel: wrote ASLS (0xfc) = 0x")) << Run.Out;
      continue;
    }
    EXPECT_TRUE(Contains(Run.Out, "Quorvel: placed nothing and wrote no register\n")) << Run.Out;
    EXPECT_FALSE(Contains(Run.Out, "OnPciIoArrival")) << Run.Out;
    // With no copy placed there is no VBT to fetch either, so the run counts as failed (1) and not
    // as OpRegion only (3).
    EXPECT_TRUE(Contains(Run.Out, "GetVbtData: EFI_UNSUPPORTED\n")) << Run.Out;
    EXPECT_TRUE(Contains(Run.Out, "  OpRegion: Quorvel placed no copy: it left the IGD of" + Class +
                                      " alone, as it serves Intel display controllers of class "
                                      "0x030000 and 0x038000\n"
                                      "  Stolen memory: 1 MiB not placed: Quorvel left the IGD "
                                      "alone\n"))
        << Run.Out;
  }
}

// What QEMU publishes for an IGD whose generation it does not know.
TEST_F(IgdDryRunTest, StolenSizeZeroPlacesTheOpRegionOnly) {
  // A published 0 is not the same as no published size: both end with status 3, but the verdict
  // says "a size of 0 published" here and "none published" without the option.
  Outcome Run =
      DryRun({"--bdsm-size", "0", Write("opregion.bin", fixtures::MakeMailboxOpRegion())});
  ASSERT_EQ(Run.Status, 3) << Run.Output;
  EXPECT_TRUE(Contains(Run.Output, "Quorvel: entry returned EFI_SUCCESS\n")) << Run.Output;
  EXPECT_TRUE(
      Contains(Run.Output, "EfiACPIMemoryNVS: the OpRegion copy, the file's bytes then zeros"))
      << Run.Output;
  EXPECT_FALSE(Contains(Run.Output, "BDSM")) << Run.Output;
  EXPECT_FALSE(Contains(Run.Output, "EfiReservedMemoryType: the stolen memory")) << Run.Output;
  EXPECT_TRUE(Contains(Run.Output, "GetVbtData: EFI_SUCCESS")) << Run.Output;
  EXPECT_TRUE(Contains(Run.Out, "  Stolen memory: a size of 0 published (an IGD whose generation "
                                "QEMU does not know), so none placed\n"))
      << Run.Out;
}

TEST_F(IgdDryRunTest, FailuresShowTheDriversMessagesAndExitNonZero) {
  Bytes BadSignature = fixtures::MakeMailboxOpRegion();
  // Byte 15 is the last of the 16 characters of IntelGraphicsMem, so the signature must be
  // compared in full to notice the change.
  BadSignature[15] = 'X';
  fixtures::OpRegionSpec OversizedMailbox;
  OversizedMailbox.Major = 1;
  OversizedMailbox.MailboxVbt = fixtures::MakeVbt({});
  // One byte more than the mailbox's 0x1800, the smallest size that must be refused. Only the
  // header's size field claims it.
  OversizedMailbox.MailboxSizeField = 0x1801;
  fixtures::OpRegionSpec RawInVersion20;
  // Version 2.0 with RVDA and RVDS set is enough for the refusal: the VBT has just 0x100 bytes,
  // and the message about 0x1800 appears all the same.
  RawInVersion20.Rvda = 0x2000;
  RawInVersion20.Rvds = 0x100;
  RawInVersion20.RawVbt = fixtures::MakeVbt({.Size = 0x100});
  struct Case {
    const char *Name;
    Bytes OpRegion;
    std::vector<std::string> Options;
    std::vector<std::string> Expected;
  } Cases[] = {
      {"bad signature",
       BadSignature,
       {},
       {"brivok Vantrel GetVbtData: Invalid OpRegion signature, expect IntelGraphicsMem\n",
        "GetVbtData: EFI_INVALID_PARAMETER\n"}},
      {"mailbox VBT too large",
       fixtures::MakeOpRegion(OversizedMailbox),
       {},
       {"brivok Vantrel GetVbtData: VBT Header reports larger size (0x1801) than OpRegion VBT "
        "Mailbox (0x1800)\n",
        "GetVbtData: EFI_INVALID_PARAMETER\n"}},
      {"version 2.0 with a raw VBT",
       fixtures::MakeOpRegion(RawInVersion20),
       {},
       {"brivok Vantrel GetVbtData: Unsupported OpRegion version 2.0 with VBT larger than "
        "0x1800\n",
        "GetVbtData: EFI_UNSUPPORTED\n"}},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    std::vector<std::string> Args = One.Options;
    Args.push_back(Path("vbt.bin"));
    // Goes in before the path just added, which gives the order options, --vbt-out, path, OpRegion
    // file.
    Args.insert(Args.end() - 1, "--vbt-out");
    Args.push_back(Write("opregion.bin", One.OpRegion));
    Outcome Run = DryRun(Args);
    // No stolen size is given, so a usable VBT would end with 3. Status 1 shows that the missing
    // VBT outweighs the missing stolen memory.
    EXPECT_EQ(Run.Status, 1) << Run.Output;
    for (const std::string &Line : One.Expected) {
      EXPECT_TRUE(Contains(Run.Output, Line)) << "missing: " << Line << "\n" << Run.Output;
    }
    EXPECT_FALSE(Exists("vbt.bin")) << "a failed run writes no VBT";
  }
}

} // namespace
