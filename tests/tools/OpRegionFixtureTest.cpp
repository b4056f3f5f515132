// SPDX-License-Identifier: BSD-2-Clause
// opregion-fixture as the guide's readers and the QEMU scenarios run it: its command lines, and
// the size and start of each file it writes.
#include "ProjectVersion.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

namespace {

// Runs the opregion-fixture program as a child process and checks it from outside, by exit status,
// printed text and bytes written. One test feeds a table of command lines to CheckCommandLines;
// the other has the tool write to standard output, so that RunTool's captured text is the file's
// content. The scratch directory supplies the paths named on the command lines.
class OpRegionFixture : public ScratchDirectoryTest {};

// CheckCommandLines looks for this whole text, final newline included, after the message of each
// case with status 2; the help cases compare its first line only.
constexpr const char *kUsageLine = "usage: opregion-fixture opregion [--size BYTES] [--vbt-size "
                                   "BYTES] [--bdb-version N] FILE\n";

TEST_F(OpRegionFixture, CommandLines) {
  const std::string File = Path("x.bin");
  const std::string Fixture = "opregion-fixture: ";
  // Status 2 marks a command line the tool refuses, 1 a write that fails. Several values sit just
  // outside their range: 0x10000 is one above 0xffff, and 65 is one above 0x40. The last case
  // expects an empty first line, so a successful write prints nothing.
  const CommandLineCase Cases[] = {
      {{}, 2, Fixture + "name what to write: opregion or bdsm-size"},
      {{"vbt", File}, 2, Fixture + "unknown command vbt"},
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
  };
  CheckCommandLines(OPREGION_FIXTURE_EXE, Cases, kUsageLine);
}

TEST_F(OpRegionFixture, WritesWhatItIsAskedFor) {
  const std::string Signature = "IntelGraphicsMem";
  struct Case {
    std::vector<std::string> Args; // FILE is added at the end
    size_t Size;
    std::string Start;
  } Cases[] = {
      {{"opregion"}, 0x2000, Signature},
      {{"opregion", "--size", "0x2345"}, 0x2345, Signature},
      {{"opregion", "--size", "10"}, 10, Signature.substr(0, 10)},
      {{"opregion", "--size", "0"}, 0, ""},
      {{"bdsm-size", "0x4000000"}, 8, std::string("\0\0\0\4\0\0\0\0", 8)},
      {{"bdsm-size", "--length", "4", "67108864"}, 4, std::string("\0\0\0\4", 4)},
      {{"bdsm-size", "--length=12", "0x0102"}, 12, std::string("\2\1\0\0\0\0\0\0\0\0\0\0", 12)},
  };
  for (const Case &One : Cases) {
    std::vector<std::string> Args = One.Args;
    SCOPED_TRACE(Joined(Args));
    // The dash stands for FILE and sends the content to standard output.
    Args.push_back("-");
    ToolRun Run = RunTool(OPREGION_FIXTURE_EXE, Args);
    EXPECT_EQ(Run.ExitStatus, 0) << Run.Err;
    EXPECT_EQ(Run.Out.size(), One.Size);
    // Only the leading bytes are compared; with an empty Start this holds for whatever was
    // written, and the size check above carries the case.
    EXPECT_EQ(Run.Out.substr(0, One.Start.size()), One.Start);
  }
}

} // namespace
