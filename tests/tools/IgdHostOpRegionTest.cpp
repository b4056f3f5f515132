// SPDX-License-Identifier: BSD-2-Clause
// igd-host opregion on made-up hosts: the file holds exactly the bytes that Linux's vfio rules
// give for what i915's debugfs shows, and igd-dryrun passes it; hosts where the OpRegion cannot
// be read, and igd-host's command lines.
#include "DryRunRun.h"
#include "HostFixtures.h"
#include "IgdHostRun.h"
#include "ProjectVersion.h"
#include "ScratchDirectory.h"
#include "bytes/LittleEndianFields.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using hosts::Bytes;
using hosts::I915Files;

// The vfio rules, written out for the test: the 8 KiB, RVDA read as 0x2000 with a raw VBT (0
// without), version 2.0 read as 2.1 with one, then the raw VBT's RVDS bytes.
Bytes AsVfioExposes(const I915Files &Files, const Bytes &RawVbt) {
  // Starts from the 8 KiB that i915 shows and changes only the fields that vfio rewrites. An empty
  // RawVbt means an OpRegion without a raw VBT.
  Bytes Expected = Files.OpRegion;
  const bool Raw = !RawVbt.empty();
  // RVDA is a 64-bit field at 0x3BA. 0x2000 is the size of the OpRegion itself, so the field
  // points to the raw VBT appended below.
  bytes::Put<uint64_t>(Expected, 0x3BA, Raw ? 0x2000 : 0);
  // The high byte is the major version, the low byte the minor. Version 2.0 gives RVDA as a host
  // address and 2.1 as an offset from the OpRegion, so the rewritten offset is only right together
  // with 0x0201.
  if (Raw && bytes::Get<uint16_t>(Expected, 0x16) == 0x0200) {
    bytes::Put<uint16_t>(Expected, 0x16, 0x0201);
  }
  // With a raw VBT of 0x1800 bytes the result has 0x2000 + 0x1800 = 0x3800, or 14336 bytes; with
  // none it stays at 8192.
  Expected.insert(Expected.end(), RawVbt.begin(), RawVbt.end());
  return Expected;
}

class IgdHostOpRegion : public ScratchDirectoryTest {
protected:
  // Each call makes a tree of its own (root-0, root-1 and so on), so a case that lacks a file
  // cannot find the one an earlier case left.
  std::string Host(const fixtures::HostSpec &Spec) {
    const std::string Root = Path("root-" + std::to_string(Roots_++));
    fixtures::MakeHostTree(Root, Spec);
    return Root;
  }

private:
  // GoogleTest makes a new fixture object for each test, so the count starts at 0 again in each.
  unsigned Roots_ = 0;
};

TEST_F(IgdHostOpRegion, WritesWhatQemuPublishesAndTheDryRunPassesIt) {
  struct Case {
    const char *Name;
    I915Files Files;
    // Decides whether Files.Vbt counts as a raw VBT. In the third row those bytes are not raw, and
    // appending them would make the expected file too long.
    bool Raw; // the OpRegion names a raw VBT that i915 took
    std::string Holds;
  } Cases[] = {
      {"2.1 with a raw VBT", hosts::RawVbt2_1(), true,
       "OpRegion 2.1 (8 KiB) and a raw VBT of 0x1800 bytes"},
      {"2.0 with a raw VBT at a host address", hosts::RawVbt2_0(), true,
       "OpRegion 2.1 (8 KiB) and a raw VBT of 0x1800 bytes"},
      {"2.1 without a raw VBT", hosts::Mailbox2_1(), false,
       "OpRegion 2.1 (8192 bytes), no raw VBT"},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    const std::string Root = Host(hosts::WithFiles(hosts::Igd(0x4680), One.Files));
    const std::string File = Path("opregion.bin");
    ToolRun Run = IgdHost({"opregion", "--root", Root, "-o", File});
    const Bytes Expected = AsVfioExposes(One.Files, One.Raw ? One.Files.Vbt : Bytes{});
    EXPECT_EQ(Run.ExitStatus, 0) << Run.Err;
    EXPECT_EQ(Run.Err, "");
    // The whole report is compared, so its lines, their order and the byte count are all fixed:
    // 14336 for the first two rows and 8192 for the third.
    EXPECT_EQ(Run.Out, "igd-host: read the OpRegion of 0000:00:02.0 from i915's debugfs "
                       "(/sys/kernel/debug/dri/0)\nigd-host: wrote " +
                           File + ", " + std::to_string(Expected.size()) +
                           " bytes as QEMU publishes them (etc/igd-opregion)\nigd-host: " +
                           One.Holds + ", laid out as Linux's vfio exposes them\n" +
                           "igd-host: check it with igd-dryrun --device 4680 " + File +
                           ", with the --qemu-version and --bdsm-size that igd-host check "
                           "gives\n");
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of bytes.
    EXPECT_TRUE(Read("opregion.bin") == Expected);
    // The stolen size is needed for status 0: without it igd-dryrun would end with 3 even for a
    // good OpRegion.
    DryRunOutcome Judged = DryRun({"--device", "4680", "--bdsm-size", "64M", File});
    EXPECT_EQ(Judged.Status, 0) << Judged.Output;
  }
}

TEST_F(IgdHostOpRegion, RawVbtThatI915RejectedIsZerosAndAWarning) {
  const I915Files Files = hosts::RejectedRawVbt();
  const std::string Root = Host(hosts::WithFiles(hosts::Igd(0x4680), Files));
  ToolRun Run = IgdHost({"opregion", "--root", Root, "-o", Path("opregion.bin")});
  // The file is still written, so this is a warning on standard error and not a failure.
  EXPECT_EQ(Run.ExitStatus, 0);
  // RVDS promises 0x1800 = 6144 bytes but i915_vbt holds 4096, and this difference is how the
  // message tells that i915 did not take the raw VBT.
  EXPECT_EQ(Run.Err, "igd-host: warning: i915 did not take the raw VBT (i915_vbt holds 4096 "
                     "bytes, RVDS says 0x1800): the file holds zeros where QEMU publishes the "
                     "raw VBT's bytes, which only the vfio device gives (bind the IGD to vfio-pci "
                     "and run igd-host opregion again)\n");
  // The zeros have the raw VBT's full size, so the layout, RVDA and the file's length are the same
  // as with the real bytes.
  EXPECT_TRUE(Read("opregion.bin") == AsVfioExposes(Files, Bytes(hosts::kRawVbtSize, 0)));
}

TEST_F(IgdHostOpRegion, HostsWhoseOpRegionCannotBeRead) {
  fixtures::HostSpec NoDebugfs = hosts::Igd(0x3E92);
  NoDebugfs.DebugfsMounted = false;
  fixtures::HostSpec Cut = hosts::Igd(0x3E92);
  // Half of the expected 8192 bytes, and all zeros: the length must be reported, not the missing
  // signature.
  Cut.I915OpRegion = Bytes(0x1000, 0);
  fixtures::HostSpec NoIgd;
  // The display function moves to another address, which leaves nothing at 0000:00:02.0, the one
  // place where igd-host looks for the IGD.
  NoIgd.Functions[0].Address = "0000:03:00.0";
  // An empty driver name makes a host whose IGD is bound to no driver.
  fixtures::HostSpec Unbound = hosts::Igd(0x3E92, "");
  fixtures::HostSpec EmptyStandIn = hosts::Igd(0x4680, "vfio-pci");
  // An empty region makes the tree's vfio device one that has no OpRegion to offer, although it
  // can be opened.
  EmptyStandIn.VfioRegion = Bytes{};
  struct Case {
    const char *Name;
    fixtures::HostSpec Spec;
    std::string Error;
  } Cases[] = {
      {"no debugfs", NoDebugfs,
       "igd-host: cannot read the OpRegion through i915's debugfs: debugfs is not mounted on "
       "/sys/kernel/debug (mount -t debugfs none /sys/kernel/debug)"},
      {"i915_opregion of 4 KiB", Cut,
       "igd-host: i915_opregion holds 4096 bytes, not the 8192 that i915 writes"},
      {"no IGD", NoIgd, "igd-host: no Intel display controller at 0000:00:02.0"},
      {"no driver", Unbound,
       "igd-host: no driver drives the IGD: igd-host reads the OpRegion through i915's debugfs "
       "or through vfio-pci"},
      {"xe", hosts::Igd(0xA7A0, "xe"),
       "igd-host: xe drives the IGD: igd-host reads the OpRegion through i915's debugfs or "
       "through vfio-pci"},
      {"a stand-in vfio device without an OpRegion region", EmptyStandIn,
       "igd-host: cannot read the OpRegion through vfio: the vfio device has no IGD OpRegion "
       "region (the host's firmware gave the IGD no OpRegion)"},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    ToolRun Run = IgdHost({"opregion", "--root", Host(One.Spec), "-o", Path("opregion.bin")});
    EXPECT_EQ(Run.ExitStatus, 1);
    EXPECT_EQ(Run.Err, One.Error + "\n");
    // No line of the success report may be out before the failure is known.
    EXPECT_EQ(Run.Out, "");
    // The failed run must not leave an empty or partial file either, which could be taken for an
    // OpRegion.
    EXPECT_FALSE(Exists("opregion.bin"));
  }
}

TEST_F(IgdHostOpRegion, StandardOutputTakesTheBytesAndTheReportGivesWay) {
  const I915Files Files = hosts::RawVbt2_1();
  const std::string Root = Host(hosts::WithFiles(hosts::Igd(0x4680), Files));
  // With "-" the bytes go to standard output and the report moves to standard error, so a pipe
  // gets the OpRegion and nothing else.
  ToolRun Run = IgdHost({"opregion", "--root", Root, "-o", "-"});
  EXPECT_EQ(Run.ExitStatus, 0);
  const Bytes Expected = AsVfioExposes(Files, Files.Vbt);
  EXPECT_EQ(Run.Out, std::string(Expected.begin(), Expected.end()));
  EXPECT_TRUE(Run.Err.find("igd-host: wrote standard output, 14336 bytes") != std::string::npos)
      << Run.Err;
  // A directory cannot be opened for writing by anyone, root included, so this fails whoever runs
  // the tests.
  ToolRun Unwritten = IgdHost({"opregion", "--root", Root, "-o", Directory()});
  EXPECT_EQ(Unwritten.ExitStatus, 1);
  EXPECT_EQ(Unwritten.Err, "igd-host: cannot write " + Directory() + ": Is a directory\n");
}

TEST_F(IgdHostOpRegion, CommandLines) {
  const std::string Root = Host(hosts::Igd(0x3E92));
  // A QEMU that answers and lingers: its answer is taken at once, and it is not waited for.
  const std::string Script = "#!/bin/sh\necho 'QEMU emulator version 10.2.1'\nexec sleep 60\n";
  // exec turns the script into the sleep, which keeps the pipe open for 60 seconds. Reading until
  // the end of the output would take that long.
  const std::string Lingering = Write("lingering-qemu", Bytes(Script.begin(), Script.end()));
  std::filesystem::permissions(Lingering, std::filesystem::perms::owner_all);
  const std::string Usage = "usage: igd-host check [--json] [--root DIR] [--qemu PATH | "
                            "--qemu-version X.Y]";
  // Status 2 is for a command line that is refused, 1 for a run that fails or a check that does
  // not pass, and 0 for help and version. Only the first line is compared, so a check that gets as
  // far as its report is known by its QEMU line.
  const CommandLineCase Cases[] = {
      {{}, 2, "igd-host: give a command: check or opregion"},
      {{"inspect"}, 2, "igd-host: unknown command inspect (check or opregion)"},
      {{"check", "now"}, 2, "igd-host: check takes no operand now"},
      {{"check", "-o", "x"}, 2, "igd-host: -o goes with opregion"},
      {{"check", "--qemu", "q", "--qemu-version", "10.1"},
       2,
       "igd-host: give --qemu or --qemu-version, not both"},
      {{"check", "--qemu-version", "ten"},
       2,
       "igd-host: --qemu-version takes a release such as 10.1 or 10.1.2"},
      {{"check", "--qemu-version=10"},
       2,
       "igd-host: --qemu-version takes a release such as 10.1 or 10.1.2"},
      {{"check", "--json=yes"}, 2, "igd-host: --json takes no value"},
      {{"opregion"}, 2, "igd-host: opregion needs -o FILE"},
      {{"opregion", "-o", "x", "--json"}, 2, "igd-host: --json goes with check"},
      {{"opregion", "-o", "x", "--qemu-version", "10.1"},
       2,
       "igd-host: --qemu-version goes with check"},
      {{"check", "--verbose"}, 2, "igd-host: unknown option --verbose"},
      {{"check", "--root"}, 2, "igd-host: --root needs a value"},
      {{"check", "--root", Path("none")},
       1,
       "igd-host: cannot read " + Path("none") + ": No such file or directory"},
      {{"check", "--root", Root + "/proc/cmdline"},
       1,
       "igd-host: cannot read " + Root + "/proc/cmdline: Not a directory"},
      {{"check", "--root", Root, "--qemu", Path("none")},
       1,
       "QEMU: unknown; cannot run " + Path("none") + ": No such file or directory"},
      {{"check", "--root", Root, "--qemu", Root + "/proc/cmdline"},
       1,
       "QEMU: unknown; cannot run " + Root + "/proc/cmdline: Permission denied"},
      {{"check", "--root", Root, "--qemu", "/bin/true"},
       1,
       "QEMU: unknown; /bin/true --version did not say \"QEMU emulator version X.Y.Z\""},
      {{"check", "--root", Root, "--qemu", Lingering},
       1,
       "QEMU: 10.2.1 (--qemu " + Lingering + ", a program of the running host)"},
      {{"opregion", "-o", "x", "--rom", "igd.rom"}, 2, "igd-host: --rom goes with check"},
      {{"opregion", "-o", "x", "--libvirt-xml", "d.xml"},
       2,
       "igd-host: --libvirt-xml goes with check"},
      {{"check", "--root", Root, "--qemu-version", "10.1", "--libvirt-xml", Directory()},
       1,
       "igd-host: cannot write " + Directory() + ": Is a directory"},
      {{"check", "--root", Root, "--libvirt-xml", Path("d.xml"), "--qemu", "/bin/true"},
       1,
       "igd-host: no libvirt domain to write to " + Path("d.xml") +
           ": cannot tell: /bin/true --version did not say \"QEMU emulator version X.Y.Z\""},
      {{"check", "--root", Root, "--qemu-version", "10.1", "--libvirt-xml", "-"},
       1,
       "QEMU: 10.1 (--qemu-version)"},
      {{"--help"}, 0, Usage},
      {{"check", "--help"}, 0, Usage},
      {{"--version"}, 0, std::string("igd-host ") + PROJECT_VERSION},
  };
  for (const CommandLineCase &One : Cases) {
    SCOPED_TRACE(Joined(One.Args));
    ToolRun Run = IgdHost(One.Args);
    EXPECT_EQ(Run.ExitStatus, One.Status) << Run.Out << Run.Err;
    // A message on standard error goes before the report. The report is unwrapped first, since its
    // first line may be broken where the paths are long.
    EXPECT_EQ(FirstLine(Run.Err.empty() ? Unwrapped(Run.Out) : Run.Err), One.FirstLine);
    // A refused command line is also answered with the usage, below the message.
    if (One.Status == 2) {
      EXPECT_TRUE(Run.Err.find("\nusage: igd-host ") != std::string::npos) << Run.Err;
    }
  }
}

// The release is read from the first "QEMU emulator version " that one follows, whatever
// surrounds it; each of its parts has at most three digits.
TEST_F(IgdHostOpRegion, QemuAnswersGiveTheReleaseAfterTheVersionWords) {
  const std::string Root = Host(hosts::Igd(0x3E92));
  const struct {
    // Also the script's file name in the scratch directory, so it must be unique and without
    // spaces or slashes.
    const char *Name;
    const char *Answer;
    const char *Release; // empty: no release read
  } Cases[] = {
      {"debian", "QEMU emulator version 9.2.0 (Debian 1:9.2+ds-1)", "9.2.0"},
      {"two-parts", "kvm wrapper 2.0\nQEMU emulator version 10.1\nCopyright", "10.1"},
      {"words-twice", "QEMU emulator version\nQEMU emulator version 11.0.50", "11.0.50"},
      {"four-parts", "QEMU emulator version 10.1.2.3", "10.1.2"},
      {"dot-after", "QEMU emulator version 10.1.", "10.1"},
      {"one-part", "QEMU emulator version 10", ""},
      {"long-part", "QEMU emulator version 1234.1", ""},
      {"no-words", "qemu-system-x86_64 10.1.0", ""},
  };
  for (const auto &One : Cases) {
    SCOPED_TRACE(One.Name);
    // printf with %s prints the answer as it is, including newlines and backslashes. It stands
    // between single quotes, so an answer must not contain one.
    const std::string Script = std::string("#!/bin/sh\nprintf '%s\\n' '") + One.Answer + "'\n";
    const std::string Qemu = Write(One.Name, Bytes(Script.begin(), Script.end()));
    // The file is written without the right to execute, and igd-host would otherwise say that it
    // cannot run it.
    std::filesystem::permissions(Qemu, std::filesystem::perms::owner_all);
    ToolRun Run = IgdHost({"check", "--root", Root, "--qemu", Qemu});
    const std::string Expected =
        *One.Release != '\0'
            ? std::string("QEMU: ") + One.Release + " (--qemu " + Qemu +
                  ", a program of the running host)"
            : "QEMU: unknown; " + Qemu + " --version did not say \"QEMU emulator version X.Y.Z\"";
    // The exit status is left out, because it depends on the host as well as on the QEMU release;
    // the first line shows only the latter.
    EXPECT_EQ(FirstLine(Unwrapped(Run.Out)), Expected) << Run.Err;
  }
}

} // namespace
