// SPDX-License-Identifier: BSD-2-Clause
// opregion-fixture as the guide's readers and the QEMU scenarios run it: its command lines, and
// the size and start of each file it writes.
#include "ProjectVersion.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "ToolRun.h"
#include "bytes/LittleEndianFields.h"
#include "fixtures/OpRegionBuilder.h"

#include <gtest/gtest.h>

namespace {

class OpRegionFixture : public ScratchDirectoryTest {};

// Serves both as the expected answer to --help, by its first line, and as the usage text handed to
// CheckCommandLines.
constexpr const char *kUsageLine = "usage: opregion-fixture opregion [--size BYTES] [--vbt-size "
                                   "BYTES] [--bdb-version N] FILE\n";

// Each row gives the arguments, the exit status and the expected message. Status 2 stands for a
// command line that is wrong in itself, status 1 for a file that cannot be opened or written or
// does not hold a VBT, and 0 for success. The upper limit of --vbt-size depends on the command:
// 0xffff for a VBT alone, 0x1800 inside an OpRegion.
TEST_F(OpRegionFixture, CommandLines) {
  const std::string File = Path("x.bin");
  const std::string Fixture = "opregion-fixture: ";
  // The Write calls in the rows run while this array is built, so their files exist before the
  // first command starts. Their sizes pick the check that must refuse them: 0x2F is one byte too
  // few, 0x10000 one too many, and 0x100 is within range, so that only the missing signature is
  // left to object to.
  const CommandLineCase Cases[] = {
      {{}, 2, Fixture + "name what to write: opregion, vbt or bdsm-size"},
      {{"table", File}, 2, Fixture + "unknown command table"},
      {{"vbt"}, 2, Fixture + "vbt takes one FILE"},
      {{"vbt", "--vbt-size", "0x10000", File},
       2,
       Fixture + "--vbt-size takes a number from 0x30 to 0xffff"},
      {{"vbt", "--size", "0x100", File}, 2, Fixture + "vbt: unknown option --size"},
      {{"--help"}, 0, FirstLine(kUsageLine)},
      {{"opregion", "--help"}, 0, FirstLine(kUsageLine)},
      {{"--version"}, 0, std::string("opregion-fixture ") + PROJECT_VERSION},
      {{"bdsm-size", "--version"}, 0, std::string("opregion-fixture ") + PROJECT_VERSION},
      {{"opregion"}, 2, Fixture + "opregion takes one FILE"},
      {{"opregion", File, File}, 2, Fixture + "opregion takes one FILE"},
      {{"opregion", "--vbt-size", "0x10", File},
       2,
       Fixture + "--vbt-size takes a number from 0x30 to 0x1800"},
      {{"opregion", "--size", "8k", File},
       2,
       Fixture + "--size takes a number from 0x0 to 0xffff0"},
      {{"opregion", "--bdb-version=0x10000", File},
       2,
       Fixture + "--bdb-version takes a number from 0x0 to 0xffff"},
      {{"opregion", "--length", "4", File}, 2, Fixture + "opregion: unknown option --length"},
      {{"opregion", "--size"}, 2, Fixture + "opregion: --size needs a value"},
      {{"bdsm-size", "64M", File}, 2, Fixture + "bdsm-size takes a VALUE (a number) and a FILE"},
      {{"bdsm-size", "--length", "65", "1", File},
       2,
       Fixture + "--length takes a number from 0x0 to 0x40"},
      {{"opregion", Path("no/such/x.bin")},
       1,
       Fixture + "cannot write " + Path("no/such/x.bin") + ": No such file or directory"},
      {{"opregion", "--size=0x2345", File}, 0, ""},
      {{"opregion", "--vbt", File, "--bdb-version", "200", File},
       2,
       Fixture + "--vbt takes the VBT as it is, without --vbt-size or --bdb-version"},
      {{"opregion", "--vbt", Path("none.bin"), File},
       1,
       Fixture + "cannot open " + Path("none.bin") + ": No such file or directory"},
      {{"opregion", "--vbt", Write("short.bin", Bytes(0x2F, '$')), File},
       1,
       Fixture + Path("short.bin") + " holds 0x2f bytes; a VBT holds 0x30 to 0xffff"},
      {{"opregion", "--vbt", Write("long.bin", Bytes(0x10000, '$')), File},
       1,
       Fixture + Path("long.bin") + " holds 0x10000 bytes; a VBT holds 0x30 to 0xffff"},
      {{"opregion", "--vbt", Write("rom.bin", Bytes(0x100, 0x55)), File},
       1,
       Fixture + Path("rom.bin") + " is no VBT: it does not start with \"$VBT\""},
  };
  CheckCommandLines(OPREGION_FIXTURE_EXE, Cases, kUsageLine);
}

// Sizes below the natural one cut the output off and sizes above it extend it: ten bytes leave
// "IntelGraph", and zero bytes leave an empty output that still counts as success. The bdsm-size
// rows pin little-endian order: 0x4000000 is 00 00 00 04 followed by zeros, eight bytes unless
// --length says otherwise, and 67108864 is the same number in decimal.
TEST_F(OpRegionFixture, WritesWhatItIsAskedFor) {
  const std::string Signature = "IntelGraphicsMem";
  struct Case {
    std::vector<std::string> Args; // FILE is added at the end
    size_t Size;
    // Expected bytes with zeros in them are built with an explicit length, since a plain literal
    // would end at its first zero.
    std::string Start;
  } Cases[] = {
      {{"opregion"}, 0x2000, Signature},
      {{"opregion", "--size", "0x2345"}, 0x2345, Signature},
      {{"opregion", "--size", "10"}, 10, Signature.substr(0, 10)},
      {{"opregion", "--size", "0"}, 0, ""},
      {{"vbt"}, 0x1000, "$VBT"},
      {{"vbt", "--vbt-size", "0xffff"}, 0xFFFF, "$VBT"},
      {{"bdsm-size", "0x4000000"}, 8, std::string("\0\0\0\4\0\0\0\0", 8)},
      {{"bdsm-size", "--length", "4", "67108864"}, 4, std::string("\0\0\0\4", 4)},
      {{"bdsm-size", "--length=12", "0x0102"}, 12, std::string("\2\1\0\0\0\0\0\0\0\0\0\0", 12)},
  };
  for (const Case &One : Cases) {
    std::vector<std::string> Args = One.Args;
    SCOPED_TRACE(Joined(Args));
    // With "-" as FILE the bytes come back on standard output, where Run.Out can be compared
    // directly. It is added after the trace, which shows just the row's own arguments.
    Args.push_back("-");
    ToolRun Run = RunTool(OPREGION_FIXTURE_EXE, Args);
    EXPECT_EQ(Run.ExitStatus, 0) << Run.Err;
    EXPECT_EQ(Run.Out.size(), One.Size);
    EXPECT_EQ(Run.Out.substr(0, One.Start.size()), One.Start);
  }
}

// A given VBT lands where a graphics driver looks for it: mailbox 4 up to its 0x1800 bytes,
// the raw VBT right after the 8 KiB of a version 2.1 OpRegion beyond that.
TEST_F(OpRegionFixture, WrapsAGivenVbt) {
  // Over, Rvda and Rvds are the values expected in the header. A VBT within mailbox 4 leaves the
  // last two zero; a raw one has 0x2000 as its offset and its own length as its size. So 0x1801
  // bytes, one more than the mailbox holds, end the file at 0x2000 + 0x1801 = 0x3801.
  struct Case {
    const char *Name;
    uint16_t VbtSize;
    std::vector<std::string> SizeArgs;
    size_t FileSize;
    uint32_t Over;
    uint64_t Rvda;
    uint32_t Rvds;
    size_t VbtOffset;
  } Cases[] = {
      {"smallest VBT in mailbox 4", 0x30, {}, 0x2000, 0x02000000, 0, 0, 0x400},
      {"VBT filling mailbox 4", 0x1800, {}, 0x2000, 0x02000000, 0, 0, 0x400},
      {"one byte over: raw VBT", 0x1801, {}, 0x3801, 0x02010000, 0x2000, 0x1801, 0x2000},
      {"raw VBT of 0x2000 bytes", 0x2000, {}, 0x4000, 0x02010000, 0x2000, 0x2000, 0x2000},
      {"mailbox VBT, padded", 0x1000, {"--size", "0x2345"}, 0x2345, 0x02000000, 0, 0, 0x400},
      {"raw VBT, padded", 0x1900, {"--size=0x4000"}, 0x4000, 0x02010000, 0x2000, 0x1900, 0x2000},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    const Bytes Vbt = fixtures::MakeVbt({One.VbtSize, 0x30, 236, true});
    std::vector<std::string> Args = {"opregion", "--vbt", Write("vbt.bin", Vbt)};
    Args.insert(Args.end(), One.SizeArgs.begin(), One.SizeArgs.end());
    Args.push_back(Path("opregion.bin"));
    ToolRun Run = RunTool(OPREGION_FIXTURE_EXE, Args);
    // Fatal, because opregion.bin is shared by the rows: after a failed run, the checks below
    // could read the file of the row before.
    ASSERT_EQ(Run.ExitStatus, 0) << Run.Err;
    const Bytes Region = Read("opregion.bin");
    // Fatal as well, since the reads and iterators below rely on the region having its expected
    // size.
    ASSERT_EQ(Region.size(), One.FileSize);
    EXPECT_EQ(std::string(Region.begin(), Region.begin() + 16), "IntelGraphicsMem");
    EXPECT_EQ(bytes::Get<uint32_t>(Region, 0x14), One.Over);
    // The eight bytes of this field end at 0x3C2, where the four-byte size follows with no padding
    // between them.
    EXPECT_EQ(bytes::Get<uint64_t>(Region, 0x3BA), One.Rvda);
    EXPECT_EQ(bytes::Get<uint32_t>(Region, 0x3C2), One.Rvds);
    // Keeps std::equal from running past the end of the region.
    ASSERT_LE(One.VbtOffset + Vbt.size(), Region.size());
    EXPECT_TRUE(std::equal(Vbt.begin(), Vbt.end(), Region.begin() + One.VbtOffset))
        << "the VBT's bytes, unchanged";
    // Nothing else is written: the OpRegion's unused rest is zero.
    const size_t End = One.VbtOffset + Vbt.size();
    // For a raw VBT without --size the range is empty and the check passes trivially. In the last
    // row it covers the padding, from 0x3900 to 0x4000.
    EXPECT_TRUE(std::all_of(Region.begin() + End, Region.end(), [](uint8_t B) { return B == 0; }));
    // A raw VBT must not also be copied, even in part, to the mailbox; the range checked runs on
    // to the end of the 8 KiB.
    if (One.VbtOffset != 0x400) {
      EXPECT_TRUE(std::all_of(Region.begin() + 0x400, Region.begin() + 0x2000, [](uint8_t B) {
        return B == 0;
      })) << "mailbox 4 is left empty";
    }
  }
}

} // namespace
