// SPDX-License-Identifier: BSD-2-Clause
// host-fixture as the guide's readers run it: its command lines. What its hosts hold is what
// igd-host's tests judge.
#include "ProjectVersion.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Runs the built host-fixture on a table of command lines, each with its expected exit status and
// first line: 2 for a command line it cannot use, 1 for a directory that already holds something,
// 0 otherwise.
class HostFixture : public ScratchDirectoryTest {};

constexpr const char *kUsageLine = "usage: host-fixture NAME DIR\n";

TEST_F(HostFixture, CommandLines) {
  const std::string Fixture = "host-fixture: ";
  const std::string Full = Path("full");
  std::filesystem::create_directories(Full);
  // One file is enough to make the directory non-empty, which the exit status 1 case needs before
  // the table runs.
  std::ofstream(Full + "/file") << "x";
  const CommandLineCase Cases[] = {
      {{}, 2, Fixture + "name a host and a directory"},
      {{"gen9-i915"}, 2, Fixture + "name a host and a directory"},
      {{"gen7", Path("tree")}, 2, Fixture + "no host is called gen7 (--list names them)"},
      {{"--list", "x"}, 2, Fixture + "--list takes no operand"},
      {{"--list=yes"}, 2, Fixture + "--list takes no value"},
      {{"--bogus"}, 2, Fixture + "unknown option --bogus"},
      {{"--help"}, 0, FirstLine(kUsageLine)},
      {{"--version"}, 0, std::string("host-fixture ") + PROJECT_VERSION},
      {{"--list"}, 0, "gen12-boot-framebuffer"},
      {{"gen9-i915", Full}, 1, Fixture + Full + " is not empty"},
      {{"gen9-i915", Path("tree")}, 0, ""},
  };
  CheckCommandLines(HOST_FIXTURE_EXE, Cases, kUsageLine);
  // Checked after the table, whose last case fills tree; the gen7 case names that directory too
  // but should be refused.
  EXPECT_TRUE(std::filesystem::exists(Path("tree/proc/cmdline")));
}

} // namespace
