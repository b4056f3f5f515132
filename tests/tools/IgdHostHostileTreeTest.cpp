// SPDX-License-Identifier: BSD-2-Clause
// igd-host on copied or made-up trees that hold what no host holds where it reads: FIFOs where
// files should be, symlink loops, a huge file, names and contents that are not UTF-8. Each run
// must end on its own (a guard ends a hung one), name the file and the cause in one message,
// print valid JSON and keep control characters off the terminal.
#include "HostFixtures.h"
#include "IgdHostRun.h"
#include "ScratchDirectory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

// The device's own directory, where the tree's files are spoiled. The messages name the same files
// under /sys/bus/pci/devices, the path by which igd-host reads them.
constexpr const char *kIgd = "/sys/devices/pci0000:00/0000:00:02.0";
constexpr const char *kDri = "/sys/kernel/debug/dri/0";
// A guard, not a measure: a run that waits on a FIFO is ended and fails the row.
constexpr const char *kGuardSeconds = "20";

// The old file has to go first, since mkfifo fails on a name that exists. The ASSERT needs a
// function that returns void, and it leaves only this helper, not the test that called it.
void Fifo(const std::string &Path) {
  fs::remove(Path);
  ASSERT_EQ(mkfifo(Path.c_str(), 0644), 0) << Path;
}

void SelfLink(const std::string &Path) {
  fs::remove(Path);
  // The target is the bare file name, which is resolved in the link's own directory and so leads
  // back to the link. Opening it fails with "Too many levels of symbolic links".
  fs::create_symlink(fs::path(Path).filename(), Path);
}

// One row: a host, the damage done to its tree, and what each of the two commands must then say.
struct HostileCase {
  const char *Name;
  fixtures::HostSpec Spec;
  // Runs on the finished tree and gets its root, because the scratch directory's path is not known
  // when the table is built.
  std::function<void(const std::string &Root)> Spoil;
  std::string Check;      // a line of check's text report, its root written as ROOT
  std::string OpRegion;   // what opregion writes on standard error; empty: it succeeds
  bool TreesQemu = false; // check reads the QEMU release from the tree, not --qemu-version
};

// GoogleTest finds this by the argument's type, so it must stay in HostileCase's namespace.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const HostileCase &One, std::ostream *Out) {
  *Out << One.Name;
}

// Turns a row's text into the one expected of this run: "ROOT/proc/cmdline" becomes the scratch
// root followed by /proc/cmdline. Text without ROOT comes back unchanged.
std::string WithRoot(std::string Text, const std::string &Root) {
  for (size_t At = Text.find("ROOT"); At != std::string::npos; At = Text.find("ROOT", At)) {
    Text.replace(At, 4, Root);
  }
  return Text;
}

// timeout takes the seconds, then the program and its arguments. When the time is up it ends the
// program and exits with 124, a status that no row accepts.
ToolRun Guarded(const std::vector<std::string> &Args) {
  std::vector<std::string> Line = {kGuardSeconds, IGD_HOST_EXE};
  Line.insert(Line.end(), Args.begin(), Args.end());
  return RunTool("/usr/bin/timeout", Line);
}

// A host whose OpRegion is read through vfio, so opregion still succeeds when a file that only
// check reads is spoiled.
fixtures::HostSpec Gen9OnVfio() {
  return hosts::Igd(0x3E92, "vfio-pci");
}

// Both commands give this cause, each behind its own prefix. It must stand before kCases, whose
// initializers use it, as objects of one source file are initialized in order.
const std::string kFifoOpRegion =
    "cannot read ROOT/sys/kernel/debug/dri/0/i915_opregion: a FIFO, not a file";

// An empty fourth text marks damage that opregion does not meet: it must still write its file.
// Rows with i915 spoil what its debugfs shows or the driver link, rows with vfio-pci what check
// reads or the vfio group.
const HostileCase kCases[] = {
    {"a FIFO for i915_opregion", hosts::Igd(0x3E92),
     [](const std::string &Root) { Fifo(Root + kDri + "/i915_opregion"); },
     "  OpRegion: cannot be read now: " + kFifoOpRegion, "igd-host: " + kFifoOpRegion},
    {"a FIFO for i915_vbt", hosts::Igd(0x3E92),
     [](const std::string &Root) { Fifo(Root + kDri + "/i915_vbt"); },
     "unreadable: cannot read ROOT/sys/kernel/debug/dri/0/i915_vbt: a FIFO, not a file",
     "igd-host: cannot read ROOT/sys/kernel/debug/dri/0/i915_vbt: a FIFO, not a file"},
    {"a FIFO for the DRM directory's name", hosts::Igd(0x3E92),
     [](const std::string &Root) { Fifo(Root + kDri + "/name"); },
     "  OpRegion: cannot be read now: no directory of /sys/kernel/debug/dri names 0000:00:02.0 "
     "(cannot read ROOT/sys/kernel/debug/dri/0/name: a FIFO, not a file)",
     "igd-host: cannot read the OpRegion through i915's debugfs: no directory of "
     "/sys/kernel/debug/dri names 0000:00:02.0 (cannot read "
     "ROOT/sys/kernel/debug/dri/0/name: a FIFO, not a file)"},
    {"a FIFO for the IGD's config", Gen9OnVfio(),
     [](const std::string &Root) { Fifo(Root + kIgd + "/config"); },
     "  legacy mode: not possible: the host's GGC register (0x50) could not be read (cannot read "
     "ROOT/sys/bus/pci/devices/0000:00:02.0/config: a FIFO, not a file): QEMU 10.1 enters legacy "
     "mode only while the host leaves the IGD's VGA on",
     ""},
    {"a FIFO for the kernel's command line", Gen9OnVfio(),
     [](const std::string &Root) { Fifo(Root + "/proc/cmdline"); },
     "unreadable: cannot read ROOT/proc/cmdline: a FIFO, not a file", ""},
    {"a config file of 1 GiB", Gen9OnVfio(),
     [](const std::string &Root) { fs::resize_file(Root + kIgd + "/config", uint64_t{1} << 30); },
     "  legacy mode: not possible: the host's GGC register (0x50) could not be read (cannot read "
     "ROOT/sys/bus/pci/devices/0000:00:02.0/config: it holds 1 GiB, more than a PCI "
     "configuration space (4 KiB)): QEMU 10.1 enters legacy mode only while the host leaves the "
     "IGD's VGA on",
     ""},
    {"a driver link that points at itself", hosts::Igd(0x3E92),
     [](const std::string &Root) { SelfLink(Root + kIgd + "/driver"); },
     "verdict: not ready: the IGD's driver is unknown (/sys/bus/pci/devices/0000:00:02.0/driver: "
     "Too many levels of symbolic links) (the steps below)",
     "igd-host: the IGD's driver is unknown: /sys/bus/pci/devices/0000:00:02.0/driver: Too many "
     "levels of symbolic links"},
    {"a vfio group that points at itself", hosts::Igd(0x4680, "vfio-pci"),
     [](const std::string &Root) { SelfLink(Root + "/dev/vfio/1"); },
     "verdict: not ready: vfio cannot reach the IGD: cannot open /dev/vfio/1: Too many levels of "
     "symbolic links (the steps below)",
     "igd-host: cannot read the OpRegion through vfio: cannot open /dev/vfio/1: Too many levels "
     "of symbolic links"},
    {"a vfio group that is a FIFO", hosts::Igd(0x4680, "vfio-pci"),
     [](const std::string &Root) { Fifo(Root + "/dev/vfio/1"); },
     "verdict: not ready: vfio cannot reach the IGD: /dev/vfio/1 is not a character device, as "
     "the kernel's vfio group is (the steps below)",
     "igd-host: cannot read the OpRegion through vfio: /dev/vfio/1 is not a character device, "
     "as the kernel's vfio group is"},
    {"a FIFO for /proc/iomem", Gen9OnVfio(),
     [](const std::string &Root) { Fifo(Root + "/proc/iomem"); },
     "unreadable: cannot read ROOT/proc/iomem: a FIFO, not a file", ""},
    {"a FIFO for /proc/cpuinfo", Gen9OnVfio(),
     [](const std::string &Root) { Fifo(Root + "/proc/cpuinfo"); },
     "unreadable: cannot read ROOT/proc/cpuinfo: a FIFO, not a file", ""},
    {"a FIFO for the package records", Gen9OnVfio(),
     [](const std::string &Root) { Fifo(Root + "/var/lib/dpkg/status"); },
     "QEMU: unknown; igd-host runs no program of a tree (--root), and cannot read "
     "ROOT/var/lib/dpkg/status: a FIFO, not a file (give --qemu-version X.Y)",
     "", true},
    // A device file that is no vfio device: the kernel refuses the first vfio call.
    {"a vfio group that is another character device", hosts::Igd(0x4680, "vfio-pci"),
     [](const std::string &Root) {
       // Creating a link fails when the name exists, so the tree's own group goes first.
       fs::remove(Root + "/dev/vfio/1");
       // /dev/null is a character device, so it passes the test that the FIFO above fails. check
       // therefore calls the OpRegion readable, and only opregion, which makes the vfio calls,
       // meets the error.
       fs::create_symlink("/dev/null", Root + "/dev/vfio/1");
     },
     "  OpRegion: readable through vfio (/dev/vfio/1)",
     "igd-host: cannot read the OpRegion through vfio: /dev/vfio/vfio: VFIO_GET_API_VERSION: "
     "Inappropriate ioctl for device"},
};

// ScratchDirectoryTest is a GoogleTest fixture already, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class IgdHostHostileTree : public ScratchDirectoryTest,
                           public testing::WithParamInterface<HostileCase> {};

TEST_P(IgdHostHostileTree, EndsAndNamesTheFile) {
  const HostileCase &One = GetParam();
  const std::string Root = Path("root");
  // The tree must be complete before Spoil runs, because Spoil replaces files in it.
  fixtures::MakeHostTree(Root, One.Spec);
  One.Spoil(Root);
  std::vector<std::string> Check = {"check", "--root", Root};
  // A fixed release keeps the tree's package records out of the other rows and makes their texts
  // name QEMU 10.1. The row that spoils those records needs them read.
  if (!One.TreesQemu) {
    Check.insert(Check.end(), {"--qemu-version", "10.1"});
  }
  ToolRun Text = Guarded(Check);
  // 0 is ready and 1 is not ready, and either will do, as the row's line tells what matters. The
  // guard's 124 or a crash fails here.
  EXPECT_TRUE(Text.ExitStatus == 0 || Text.ExitStatus == 1) << Text.ExitStatus << Text.Err;
  // The newlines on both sides make this a match of a whole line, even the first or last one.
  // Unwrapped comes first because the report breaks long lines.
  EXPECT_TRUE(Contains("\n" + Unwrapped(Text.Out) + "\n", "\n" + WithRoot(One.Check, Root) + "\n"))
      << Text.Out;
  std::vector<std::string> Json = Check;
  Json.push_back("--json");
  ToolRun Record = Guarded(Json);
  // accept parses without building a value or throwing, and it also refuses strings that are not
  // UTF-8.
  EXPECT_TRUE(nlohmann::json::accept(Record.Out)) << Record.Out;
  // The form of the report must not change the verdict.
  EXPECT_EQ(Record.ExitStatus, Text.ExitStatus);
  // --qemu-version is left out even where check got it, since igd-host refuses that option with
  // opregion.
  ToolRun Saved = Guarded({"opregion", "--root", Root, "-o", Path("opregion.bin")});
  if (One.OpRegion.empty()) {
    EXPECT_EQ(Saved.ExitStatus, 0) << Saved.Err;
  } else {
    EXPECT_EQ(Saved.ExitStatus, 1);
    // An exact match of standard error: one message, with nothing before or after it.
    EXPECT_EQ(Saved.Err, WithRoot(One.OpRegion, Root) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, IgdHostHostileTree, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HostileCase> &Info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, while the rows' names have spaces, slashes and apostrophes.
                           return RowName(Info.param.Name);
                         });

class IgdHostForeignBytes : public ScratchDirectoryTest {};

// A driver's name and a kernel release that are not UTF-8 and hold a BEL and an escape: the
// JSON keeps their bytes exact as lists and stays valid; the text shows them escaped.
TEST_F(IgdHostForeignBytes, ReachNeitherTheTerminalNorTheJsonRaw) {
  // 0xff occurs nowhere in UTF-8, and 0x07 is the BEL. These four bytes are the 105, 57, 255, 7
  // expected below.
  fixtures::HostSpec Spec = hosts::Igd(0x3E92, "i9\xff\x07");
  // The escape followed by [2J would clear a terminal that got it raw; 0xfe is invalid in UTF-8 as
  // well.
  Spec.KernelRelease = "6.1\x1b[2J\xfe";
  const std::string Root = Path("root");
  fixtures::MakeHostTree(Root, Spec);
  ToolRun Record = Guarded({"check", "--json", "--root", Root, "--qemu-version", "10.1"});
  // With exceptions off, bad JSON gives a discarded value, which is no object, so the ASSERT fails
  // and shows the output.
  const nlohmann::json Json = nlohmann::json::parse(Record.Out, nullptr, false);
  ASSERT_TRUE(Json.is_object()) << Record.Out;
  // A missing key gives null, which dumps as "null" and fails the comparison instead of throwing.
  EXPECT_EQ(Json.value("driver", nlohmann::json()).dump(), "[105,57,255,7]");
  EXPECT_EQ(Json.value("linux", nlohmann::json()).dump(), "[54,46,49,27,91,50,74,254]");
  ToolRun Text = Guarded({"check", "--root", Root, "--qemu-version", "10.1"});
  for (char Character : Text.Out) {
    // char may be signed, and 0xff would then be negative and compare wrongly with the limits
    // below.
    const auto Byte = static_cast<unsigned char>(Character);
    // Only newlines and printable ASCII, 0x20 to 0x7E, may appear; even a tab would fail.
    EXPECT_TRUE(Character == '\n' || (Byte >= 0x20 && Byte != 0x7F && Byte < 0x80)) << Text.Out;
  }
  // The doubled backslashes look for the escape spelled out in four characters, not for the byte
  // itself.
  EXPECT_TRUE(Contains(Text.Out, "\nLinux: 6.1\\x1b[2J\\xfe\n")) << Text.Out;
  EXPECT_TRUE(Contains(Text.Out, "  driver: i9\\xff\\x07\n")) << Text.Out;
}

} // namespace

namespace {

class IgdHostTreePrograms : public ScratchDirectoryTest {};

// A tree's QEMU programs are another host's files: igd-host reads the version from the tree's
// package records and never runs them, whatever PATH holds.
TEST_F(IgdHostTreePrograms, AreNeverRun) {
  const std::string Root = Path("root");
  fixtures::MakeHostTree(Root, hosts::Igd(0x4680, "vfio-pci"));
  // The witness lies outside the tree. Each planted program creates it when run, so its absence
  // proves that neither ran.
  const std::string Ran = Path("ran");
  for (const char *Program : {"/usr/bin/qemu-system-x86_64", "/usr/bin/kvm"}) {
    const std::string File = Root + Program;
    fs::create_directories(fs::path(File).parent_path());
    // The stream is a temporary and closes at the end of this statement, so the script is complete
    // before its mode is changed. It answers with the release that the package records give too,
    // which is why the answer alone could not tell the two sources apart.
    std::ofstream(File) << "#!/bin/sh\ntouch '" << Ran << "'\n"
                        << "echo 'QEMU emulator version 10.1.0'\n";
    // The programs must be executable, or a run that tried them would fail and leave no witness.
    fs::permissions(File, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
  }
  for (const std::vector<std::string> &Args :
       {std::vector<std::string>{"check", "--root", Root},
        std::vector<std::string>{"check", "--json", "--root", Root}}) {
    // env puts the tree's /usr/bin first in PATH, so a lookup of qemu-system-x86_64 or kvm by name
    // would find the planted programs.
    ToolRun Run = RunTool("/usr/bin/env", [&] {
      std::vector<std::string> Line = {"PATH=" + Root + "/usr/bin:/usr/bin", IGD_HOST_EXE};
      Line.insert(Line.end(), Args.begin(), Args.end());
      return Line;
    }());
    EXPECT_EQ(Run.ExitStatus, 0) << Run.Out << Run.Err;
    // The same words must appear in the text and in the JSON, so both forms name the source of the
    // release.
    EXPECT_TRUE(Contains(Run.Out, "the tree's package records (/var/lib/dpkg/status): "
                                  "qemu-system-x86 1:10.1.0+ds-1"))
        << Run.Out;
  }
  EXPECT_FALSE(fs::exists(Ran)) << "a program of the tree ran";
}

} // namespace
