// SPDX-License-Identifier: BSD-2-Clause
// igd-host check on made-up hosts, one row each: the tree a small fixture builds, the QEMU
// release, and what the tool must make of it: the verdict, the QEMU arguments, the JSON
// members that matter and the exit status. The text report is held to the same record.
#include "HostFixtures.h"
#include "IgdHostRun.h"
#include "PrescribedDryRun.h"
#include "ScratchDirectory.h"
#include "fixtures/OpRegionBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

namespace {

using fixtures::HostSpec;
using hosts::Igd;
using hosts::WithFiles;

// Legacy mode goes with the pc machine and UPT mode with q35. These two forms, without
// x-igd-opregion=on, are for QEMU 10.1 and later. CheckText cuts each of them at " -device ", so
// that text must stay in the string.
const std::string kLegacyArgs =
    "-machine pc -nodefaults -device vfio-pci,host=0000:00:02.0,addr=02.0,romfile=igd.rom";
const std::string kUptArgs =
    "-machine q35 -nodefaults -device vfio-pci,host=0000:00:02.0,addr=02.0,romfile=igd.rom";
// QEMU before 10.1 publishes the OpRegion only when asked.
const std::string kUptArgsAsking = "-machine q35 -nodefaults -device "
                                   "vfio-pci,host=0000:00:02.0,addr=02.0,x-igd-opregion=on,"
                                   "romfile=igd.rom";
// The legacy counterpart, expected with 9.2 and 10.0.
const std::string kLegacyArgsAsking = "-machine pc -nodefaults -device "
                                      "vfio-pci,host=0000:00:02.0,addr=02.0,x-igd-opregion=on,"
                                      "romfile=igd.rom";
const std::string kReady = "ready: pass the IGD through in UPT mode with the lines below";
const std::string kReadyLegacy = "ready: pass the IGD through in legacy mode with the lines below";
const std::string kOnI915 = "not ready: i915 drives the IGD, not vfio-pci (the steps below)";
// The middle of a verdict: it follows "does not know device 8086:..., " and kDark comes after it.
// The pieces carry their own punctuation, so their order in a row matters.
const std::string kNoStolen = "so it emulates no BDSM and the IGD gets its OpRegion but no "
                              "stolen memory";
const std::string kDark = ": OpRegion only, and a GOP driver that needs stolen memory stays dark";
// Closes a verdict, hence the leading semicolon. It fits only devices that 10.0 serves: Meteor
// Lake's row spells out 11.2, and Lunar Lake's has no such ending because no release in the tool's
// tables knows the device.
const std::string kFrom10_0 = "; QEMU 10.0 is the first release that serves it: Debian 12's "
                              "bookworm-backports (10.0), Proxmox VE 9 (10.0), Ubuntu 25.10 "
                              "(10.1) and later";
// The iommu_group member as dump() writes it: an array with the IGD as its one entry.
const std::string kAlone = R"j(["0000:00:02.0"])j";

// One made-up host and what check must say of it. Host is called anew by each test that walks the
// table, so no test sees a tree that another has changed. An empty Qemu leaves the tool to find
// the version in the tree's package records. Fields need not be complete: members that a row does
// not list go unchecked.
struct HostCase {
  const char *Name;
  std::function<HostSpec()> Host;
  std::vector<std::string> Qemu; // the QEMU options of the command line
  std::string Verdict;
  std::string QemuArgs;                      // empty: null
  std::map<std::string, std::string> Fields; // member: its value, written compactly
};

// The host that most other builders start from: the IGD already on vfio-pci, so a row that is not
// ready owes it to the one thing changed.
HostSpec OnVfio(uint16_t Device) {
  return Igd(Device, "vfio-pci");
}

HostSpec OtherDisplay(const std::string &Kernel) {
  HostSpec Spec = OnVfio(0x4680);
  // Functions[0] is the IGD in each spec these builders change.
  Spec.Functions[0].Class = 0x038000;
  Spec.KernelRelease = Kernel;
  return Spec;
}

HostSpec SharedGroup() {
  HostSpec Spec = OnVfio(0x4680);
  // The 1 puts this USB controller into the IGD's own group. Its class is no display class, so the
  // row can also require that "displays" lists the IGD alone while "iommu_group" lists both.
  Spec.Functions.push_back({"0000:00:14.0", 0x8086, 0x7AE0, 0x0C0330, "xhci_hcd", 1, "", 0});
  return Spec;
}

HostSpec WithoutIommu() {
  HostSpec Spec = OnVfio(0x4680);
  Spec.IommuOn = false;
  // The command line must lose its IOMMU options together with the IOMMU, as the row expects an
  // empty kernel_options_set.
  Spec.Cmdline = "BOOT_IMAGE=/boot/vmlinuz root=/dev/sda1 ro quiet";
  return Spec;
}

HostSpec WithoutDebugfs() {
  // The IGD stays on i915 here, where the OpRegion is read through debugfs. On vfio-pci the source
  // would be vfio and a missing debugfs would not show.
  HostSpec Spec = Igd(0x3E92);
  Spec.DebugfsMounted = false;
  return Spec;
}

// Takes a finished spec and moves i915's debugfs directory to dri/1, so that the tool has to look
// for the directory and name the one it found.
HostSpec AtDri1(HostSpec Spec) {
  Spec.DriDirectory = "1";
  return Spec;
}

// Sets the GGC register of the IGD. 0x0202 keeps GMS at 2 and adds bit 1, IVD, which turns VGA
// off; 0x0000 gives a GMS of 0 and so no stolen memory. No value stands for a user who cannot read
// the register: the stolen size is then null, and QEMU 10.1 is not expected to enter legacy mode,
// while 10.0 is.
HostSpec WithGgc(uint16_t Device, std::optional<uint16_t> Ggc) {
  HostSpec Spec = OnVfio(Device);
  Spec.Functions[0].Ggc = Ggc;
  return Spec;
}

// Replaces the QEMU package in the tree's records. An empty version means that none is installed.
// Rows that use this pass no --qemu-version, so the tool has to reduce the package's version
// itself: "1:10.0.2+ds-1~bpo12+1" gives 10.0.2.
HostSpec WithQemu(const std::string &Package, const std::string &Version) {
  HostSpec Spec = OnVfio(0x4680);
  Spec.QemuPackage = Package;
  Spec.QemuVersion = Version;
  return Spec;
}

// Moves the one display controller away from 0000:00:02.0, the only address that counts as the
// IGD. It is still an Intel display, so the address has to decide.
HostSpec DiscreteOnly() {
  HostSpec Spec;
  Spec.Functions[0].Address = "0000:03:00.0";
  Spec.Functions[0].Device = 0x56A0;
  return Spec;
}

HostSpec XeWithVirtualFunction() {
  HostSpec Spec = Igd(0xA7A0, "xe");
  // The virtual function has no driver and names 0000:00:02.0 as its physical function. It sits in
  // group 2, so the IGD's group is not shared.
  Spec.Functions.push_back({"0000:00:02.1", 0x8086, 0xA7A0, 0x030000, "", 2, "0000:00:02.0"});
  return Spec;
}

// Values in Fields are JSON text, compared with what dump() writes: a string keeps its quotes,
// hence the raw literals, while 9, true and null stand bare. A stolen_size of 67108864 is GMS 2 x
// 32 MiB. Several rows come in pairs around a change of rules: device 0x0A84 is generation 8 with
// 9.2 and generation 9 with 10.0, and 0x4680 is unknown to 9.2 but generation 12 for 10.1.
const HostCase kHosts[] = {
    {"gen 9 on i915",
     [] { return Igd(0x3E92); },
     {"--qemu-version", "10.1"},
     kOnI915,
     kLegacyArgs,
     {{"device", R"j("8086:3e92")j"},
      {"class", R"j("0x030000")j"},
      {"generation", "9"},
      {"bdsm_register", R"j("0x5c")j"},
      {"stolen_size_published", "true"},
      {"stolen_size", "67108864"},
      {"legacy_mode", "true"},
      {"driver", R"j("i915")j"},
      {"iommu_group", kAlone},
      {"opregion_source", R"j("debugfs")j"},
      {"opregion_version", R"j("2.0")j"},
      {"raw_vbt_size", "null"},
      {"mode", R"j("legacy")j"},
      {"ready", "false"}}},
    {"gen 12 on vfio-pci",
     [] { return OnVfio(0x4680); },
     {"--qemu-version", "10.1"},
     kReady,
     kUptArgs,
     {{"generation", "12"},
      {"bdsm_register", R"j("0xc0")j"},
      {"stolen_size_published", "true"},
      {"legacy_mode", "false"},
      {"legacy_mode_reason", R"j("QEMU 10.1 enters it for generations 6 to 9 only")j"},
      {"driver", R"j("vfio-pci")j"},
      {"opregion_source", R"j("vfio")j"},
      {"mode", R"j("upt")j"},
      {"ready", "true"}}},
    {"Meteor Lake with QEMU 10.1",
     [] { return OnVfio(0x7D55); },
     {"--qemu-version", "10.1"},
     "not served: QEMU 10.1 does not know device 8086:7d55, " + kNoStolen + kDark +
         "; QEMU 11.2 is the first release that serves it (not released yet; its rules are "
         "inferred from the pulls merged for it, unconfirmed)",
     kUptArgs,
     {{"generation", "null"},
      {"bdsm_register", "null"},
      {"stolen_size_published", "false"},
      {"stolen_size_note",
       R"j("QEMU 10.1 publishes a stolen size of 0 for a generation it does not know")j"},
      {"first_serving_release", R"j("QEMU 11.2 is the first release that serves it (not )j"
                                R"j(released yet; its rules are inferred from the pulls merged )j"
                                R"j(for it, unconfirmed)")j"}}},
    {"Meteor Lake with the first release after the 2026-10-15 pull",
     [] { return OnVfio(0x7D55); },
     {"--qemu-version", "11.2.0"},
     kReady,
     kUptArgs,
     {{"generation", "12"},
      {"generation_note", R"j("in QEMU 11.2's table")j"},
      {"qemu_rules_known", R"j("unreleased")j"},
      {"qemu_note", R"j("QEMU 11.2 is not released yet: its rules are inferred from the pulls )j"
                    R"j(merged for it, unconfirmed")j"},
      {"bdsm_register", R"j("0xc0")j"},
      {"stolen_size_published", "true"}}},
    {"Arrow Lake with a QEMU newer than any the tool knows",
     [] { return OnVfio(0xB640); },
     {"--qemu-version", "12.1"},
     kReady,
     kUptArgs,
     {{"generation", "12"},
      {"qemu_rules", R"j("11.2")j"},
      {"qemu_note",
       R"j("QEMU 12.1 is newer than any release igd-host knows: read as 11.2, the newest")j"}}},
    {"Lunar Lake",
     [] { return OnVfio(0x64A0); },
     {"--qemu-version", "11.2"},
     "not served: QEMU 11.2 does not know device 8086:64a0, " + kNoStolen + kDark,
     kUptArgs,
     {{"generation", "null"}, {"bdsm_register", "null"}, {"stolen_size_published", "false"}}},
    {"class 0x038000 before QEMU 10.2",
     [] { return OtherDisplay("6.16.3+deb13-amd64"); },
     {"--qemu-version", "10.1"},
     "not served: QEMU 10.1 sets up no IGD of class 0x038000 (no OpRegion, no stolen memory); "
     "QEMU 10.2 is the first release that serves it: Ubuntu 26.04 (10.2) and later, Debian 13's "
     "trixie-backports (11.1)",
     kUptArgs,
     {{"class", R"j("0x038000")j"},
      {"generation", "12"},
      {"bdsm_register", "null"},
      {"stolen_size_published", "false"},
      {"legacy_mode", "false"}}},
    {"class 0x038000 with QEMU 10.2 on Linux 6.12",
     [] { return OtherDisplay("6.12.38+deb13-amd64"); },
     {"--qemu-version", "10.2"},
     "not served: Linux 6.12.38+deb13-amd64 does not expose the OpRegion of an IGD of class "
     "0x038000 to QEMU; Linux 6.15 and later do",
     kUptArgs,
     {{"bdsm_register", "null"},
      {"opregion_source", "null"},
      {"opregion", R"j("cannot be read now: Linux 6.12.38+deb13-amd64 exposes no OpRegion )j"
                   R"j(through vfio for an IGD of class 0x038000; Linux 6.15 and later do")j"}}},
    {"class 0x038000 with QEMU 10.2 on Linux 6.16",
     [] { return OtherDisplay("6.16.3+deb13-amd64"); },
     {"--qemu-version", "10.2"},
     kReady,
     kUptArgs,
     {{"bdsm_register", R"j("0xc0")j"},
      {"stolen_size_published", "true"},
      {"legacy_mode", "false"},
      {"legacy_mode_reason", R"j("legacy mode needs a VGA controller (class 0x030000)")j"}}},
    {"no IOMMU",
     WithoutIommu,
     {"--qemu-version", "10.1"},
     "not ready: the IOMMU is off (the steps below)",
     kUptArgs,
     {{"iommu", "false"},
      {"iommu_group", "null"},
      {"opregion_source", "null"},
      {"kernel_options_set", "[]"},
      {"ready", "false"}}},
    {"a shared IOMMU group",
     SharedGroup,
     {"--qemu-version", "10.1"},
     "not ready: IOMMU group 1 holds other devices besides the IGD (the steps below)",
     kUptArgs,
     {{"iommu_group", R"j(["0000:00:02.0","0000:00:14.0"])j"},
      {"displays", R"j([{"address":"0000:00:02.0","class":"0x030000","device":"8086:4680",)j"
                   R"j("driver":"vfio-pci","physical_function":null}])j"},
      {"ready", "false"}}},
    {"no debugfs",
     WithoutDebugfs,
     {"--qemu-version", "10.1"},
     kOnI915,
     kLegacyArgs,
     {{"opregion_source", "null"},
      {"opregion", R"j("cannot be read now: debugfs is not mounted on /sys/kernel/debug )j"
                   R"j((mount -t debugfs none /sys/kernel/debug)")j"}}},
    {"OpRegion 2.0 with a raw VBT",
     [] { return WithFiles(Igd(0x4680), hosts::RawVbt2_0()); },
     {"--qemu-version", "10.1"},
     kOnI915,
     kUptArgs,
     {{"opregion_version", R"j("2.0")j"}, {"raw_vbt_size", "6144"}, {"i915_took_raw_vbt", "true"}}},
    {"OpRegion 2.1 with a raw VBT, i915 at dri/1",
     [] { return AtDri1(WithFiles(Igd(0x4680), hosts::RawVbt2_1())); },
     {"--qemu-version", "10.1"},
     kOnI915,
     kUptArgs,
     {{"opregion_version", R"j("2.1")j"},
      {"raw_vbt_size", "6144"},
      {"i915_took_raw_vbt", "true"},
      {"opregion",
       R"j("readable through i915's debugfs (/sys/kernel/debug/dri/1), version 2.1, raw VBT of )j"
       R"j(0x1800 bytes: QEMU publishes 8 KiB and the raw VBT (i915_opregion alone is cut)")j"}}},
    {"OpRegion 2.1 without a raw VBT",
     [] { return WithFiles(Igd(0x4680), hosts::Mailbox2_1()); },
     {"--qemu-version", "10.1"},
     kOnI915,
     kUptArgs,
     {{"opregion_version", R"j("2.1")j"}, {"raw_vbt_size", "null"}, {"i915_took_raw_vbt", "null"}}},
    {"a raw VBT that i915 had to reject",
     [] { return WithFiles(Igd(0x4680), hosts::RejectedRawVbt()); },
     {"--qemu-version", "10.1"},
     kOnI915,
     kUptArgs,
     {{"raw_vbt_size", "6144"}, {"i915_took_raw_vbt", "false"}}},
    {"gen 9 whose host turned the IGD's VGA off",
     [] { return WithGgc(0x3E92, 0x0202); },
     {"--qemu-version", "10.1"},
     kReady,
     kUptArgs,
     {{"legacy_mode", "false"},
      {"legacy_mode_reason", R"j("the host turned the IGD's VGA off (GGC.IVD set): QEMU 10.1 )j"
                             R"j(enters legacy mode only while it is on")j"}}},
    {"gen 12 whose host firmware gave it no stolen memory (GMS 0)",
     [] { return WithGgc(0x4680, 0x0000); },
     {"--qemu-version", "10.1"},
     "not served: QEMU 10.1 publishes a stolen size of 0: the host's GGC (0x0000) gives the IGD "
     "no data stolen memory" +
         kDark,
     kUptArgs,
     {{"stolen_size_published", "false"}, {"stolen_size", "null"}, {"stolen_gms", "0"}}},
    {"gen 9 read by a user other than root, QEMU 10.1",
     [] { return WithGgc(0x3E92, std::nullopt); },
     {"--qemu-version", "10.1"},
     kReady,
     kUptArgs,
     {{"legacy_mode", "false"}, {"stolen_size", "null"}}},
    {"gen 9 read by a user other than root, QEMU 10.0",
     [] { return WithGgc(0x3E92, std::nullopt); },
     {"--qemu-version", "10.0"},
     kReadyLegacy,
     kLegacyArgsAsking,
     {{"legacy_mode", "true"}, {"stolen_size_published", "true"}, {"stolen_size", "null"}}},
    {"gen 12 with QEMU 9.2, in UPT mode",
     [] { return OnVfio(0x9A49); },
     {"--qemu-version", "9.2"},
     "not served: QEMU 9.2 publishes the stolen size in legacy mode only, QEMU 10.0 and later in "
     "UPT mode too, so the IGD gets no stolen memory" +
         kDark + kFrom10_0,
     kUptArgsAsking,
     {{"generation", "12"}, {"stolen_size_published", "false"}, {"mode", R"j("upt")j"}}},
    {"Alder Lake with QEMU 9.2",
     [] { return OnVfio(0x4680); },
     {"--qemu-version", "9.2"},
     "not served: QEMU 9.2 does not know device 8086:4680, " + kNoStolen + kDark + kFrom10_0,
     kUptArgsAsking,
     {{"generation", "null"},
      {"stolen_size_note",
       R"j("QEMU 9.2 publishes no stolen size for a generation it does not know")j"}}},
    {"Broxton, matched before Haswell's 0Axx, generation 8 in 9.2's table",
     [] { return OnVfio(0x0A84); },
     {"--qemu-version", "9.2"},
     kReadyLegacy,
     kLegacyArgsAsking,
     {{"generation", "8"}, {"bdsm_register", R"j("0x5c")j"}}},
    {"Broxton, generation 9 from 10.0 on",
     [] { return OnVfio(0x0A84); },
     {"--qemu-version", "10.0"},
     kReadyLegacy,
     kLegacyArgsAsking,
     {{"generation", "9"}, {"bdsm_register", R"j("0x5c")j"}}},
    {"QEMU from the tree's package records",
     [] { return OnVfio(0x4680); },
     {},
     kReady,
     kUptArgs,
     {{"qemu_version", R"j("10.1.0")j"},
      {"qemu_from",
       R"j("the tree's package records (/var/lib/dpkg/status): qemu-system-x86 1:10.1.0+ds-1")j"}}},
    {"Proxmox VE's package",
     [] { return WithQemu("pve-qemu-kvm", "10.0.2-4"); },
     {},
     kReady,
     kUptArgsAsking,
     {{"qemu_version", R"j("10.0.2")j"},
      {"qemu_from",
       R"j("the tree's package records (/var/lib/dpkg/status): pve-qemu-kvm 10.0.2-4")j"}}},
    {"Debian 12's backported QEMU",
     [] { return WithQemu("qemu-system-x86", "1:10.0.2+ds-1~bpo12+1"); },
     {},
     kReady,
     kUptArgsAsking,
     {{"qemu_version", R"j("10.0.2")j"}}},
    {"no QEMU in the tree's package records",
     [] { return WithQemu("qemu-system-x86", ""); },
     {},
     "cannot tell: igd-host runs no program of a tree (--root), and its package records "
     "(/var/lib/dpkg/status) name no installed qemu-system-x86 or pve-qemu-kvm (give "
     "--qemu-version X.Y)",
     "",
     {{"qemu_version", "null"}, {"generation", "null"}, {"ready", "false"}, {"libvirt", "null"}}},
    {"a QEMU older than any the tool knows",
     [] { return WithQemu("qemu-system-x86", "1:5.2+dfsg-11+deb11u3"); },
     {},
     "cannot tell: QEMU 5.2 is older than 6.2, the oldest release igd-host knows: its rules are "
     "not known here",
     "",
     {{"qemu_version", R"j("5.2")j"}, {"qemu_rules", "null"}}},
    {"no IGD, a discrete card elsewhere",
     DiscreteOnly,
     {"--qemu-version", "10.1"},
     "not served: no Intel display controller at 0000:00:02.0, the only one Quorvel and Vantrel "
     "serve",
     "",
     {{"igd", "null"},
      {"device", "null"},
      {"iommu_group", "null"},
      {"opregion", "null"},
      {"steps", "[]"}}},
    {"an IGD on xe, with an SR-IOV virtual function",
     XeWithVirtualFunction,
     {"--qemu-version", "10.1"},
     "not ready: xe drives the IGD, not vfio-pci (the steps below)",
     kUptArgs,
     {{"driver", R"j("xe")j"},
      {"opregion_source", "null"},
      {"displays", R"j([{"address":"0000:00:02.0","class":"0x030000","device":"8086:a7a0",)j"
                   R"j("driver":"xe","physical_function":null},{"address":"0000:00:02.1",)j"
                   R"j("class":"0x030000","device":"8086:a7a0","driver":null,)j"
                   R"j("physical_function":"0000:00:02.0"}])j"}}},
};

// Adds nothing to the scratch directory fixture but a suite name for the tests below.
class IgdHostCheck : public ScratchDirectoryTest {};

// The verdict's word, its line, "served", "ready" and the exit status say one thing.
void CheckOutcome(const nlohmann::json &Record, int ExitStatus) {
  // Each word of "verdict" with the start that its line must have. The colon and blank belong to
  // the start, so a line that merely begins with the same word does not pass.
  const std::map<std::string, std::string> Leads = {{"ready", "ready: "},
                                                    {"not-ready", "not ready: "},
                                                    {"not-served", "not served: "},
                                                    {"cannot-tell", "cannot tell: "}};
  const std::string Word = Record.value("verdict", "");
  // Has to come before Leads.at, which throws for a word that is not in the map. The ASSERT leaves
  // only this function; the caller goes on with its own checks.
  ASSERT_EQ(Leads.count(Word), 1u) << Word;
  // rfind with position 0 can match at the very start only, which makes it a starts-with test.
  EXPECT_EQ(Record.value("verdict_text", "").rfind(Leads.at(Word), 0), 0u) << Word;
  EXPECT_EQ(Record.at("ready").dump(), Word == "ready" ? "true" : "false");
  // A host that is not ready still counts as served: QEMU's rules suit the IGD and only the steps
  // are left to do. The other two words give false.
  EXPECT_EQ(Record.at("served").dump(), Word == "ready" || Word == "not-ready" ? "true" : "false");
  // Only a ready host gives 0; the three other verdicts share 1.
  EXPECT_EQ(ExitStatus, Word == "ready" ? 0 : 1);
}

// Holds the text report to the JSON record of the same host. The verdict and steps are looked up
// in the unwrapped text, since long lines are wrapped, and the QEMU line in the text as printed.
void CheckText(const HostCase &One, const ToolRun &Text, const nlohmann::json &Record) {
  const std::string Report = Unwrapped(Text.Out);
  // The newline on each side demands the whole line, so an addition to the verdict fails as well.
  EXPECT_TRUE(Report.find("\nverdict: " + One.Verdict + "\n") != std::string::npos) << Report;
  const nlohmann::json &Steps = Record.at("steps");
  for (size_t Step = 0; Step < Steps.size(); Step++) {
    // The report counts steps from 1 and the array from 0: Steps[0] is printed as "  1. ...". An
    // empty array, as for the host without an IGD, leaves nothing to compare.
    const std::string Line =
        "\n  " + std::to_string(Step + 1) + ". " + Steps[Step].get<std::string>() + "\n";
    EXPECT_TRUE(Report.find(Line) != std::string::npos) << Line << Report;
  }
  // An empty QemuArgs means that check could not choose a command line, so there is none to look
  // for.
  if (!One.QemuArgs.empty()) {
    // The report breaks the command before -device. For kUptArgs the cut is at 24, the length of
    // "-machine q35 -nodefaults"; substr(Device + 1) then skips the blank, so the second line
    // begins with "-device".
    const size_t Device = One.QemuArgs.find(" -device ");
    const std::string Qemu = "\n  qemu-system-x86_64 " + One.QemuArgs.substr(0, Device) +
                             " \\\n    " + One.QemuArgs.substr(Device + 1) + "\n";
    // Searched in Text.Out, because Unwrapped would join this line too: its continuation is
    // indented by four blanks, just like wrapped text.
    EXPECT_TRUE(Text.Out.find(Qemu) != std::string::npos) << Qemu << Text.Out;
  }
}

// Runs each row twice, once for JSON and once for text. All rows share one test, so the trace
// names the row in a message, and an ASSERT that fails here ends the walk with the later rows not
// run.
TEST_F(IgdHostCheck, MadeUpHosts) {
  for (const HostCase &One : kHosts) {
    SCOPED_TRACE(One.Name);
    // The row's index, from the address of the element itself, gives each host its own directory.
    // This works only while One is a reference into kHosts.
    const std::string Root = Path("root-" + std::to_string(&One - kHosts));
    fixtures::MakeHostTree(Root, One.Host());
    std::vector<std::string> Args = {"check", "--json", "--root", Root};
    // Adds nothing for a row without QEMU options, which is how the package record rows reach the
    // tool.
    Args.insert(Args.end(), One.Qemu.begin(), One.Qemu.end());
    ToolRun Json = IgdHost(Args);
    // The whole output is one JSON value; dump() writes it back compactly, members in name
    // order, as the rows give them.
    const nlohmann::json Record = nlohmann::json::parse(Json.Out, nullptr, false);
    // Tells output that is no JSON at all from JSON of another shape, which the next line catches.
    ASSERT_FALSE(Record.is_discarded()) << Json.Out;
    ASSERT_TRUE(Record.is_object()) << Json.Out;
    EXPECT_EQ(Record.value("verdict_text", ""), One.Verdict);
    CheckOutcome(Record, Json.ExitStatus);
    // The default is a null value, so a missing member and an explicit null both read "null".
    // Quotes around QemuArgs are enough to match dump(), as the arguments hold no character that
    // JSON escapes.
    EXPECT_EQ(Record.value("qemu_args", nlohmann::json()).dump(),
              One.QemuArgs.empty() ? "null" : "\"" + One.QemuArgs + "\"");
    for (const auto &[Name, Value] : One.Fields) {
      // A misspelt or dropped member stops here by name; at() would throw instead.
      ASSERT_TRUE(Record.contains(Name)) << Name;
      EXPECT_EQ(Record.at(Name).dump(), Value) << Name;
    }
    // Even a verdict that is not ready is a result and no error, so nothing may appear on stderr.
    EXPECT_EQ(Json.Err, "");

    // The text prints the same record: its verdict, steps and QEMU line.
    Args.erase(Args.begin() + 1);
    // Args has lost its second element, --json, and is otherwise the same command on the same
    // tree, so both outputs must agree.
    ToolRun Text = IgdHost(Args);
    EXPECT_EQ(Text.ExitStatus, Json.ExitStatus);
    CheckText(One, Text, Record);
  }
}

// An IOMMU group whose listing lacks the IGD (an empty devices directory) is no group the IGD
// can be passed through in: the verdict, "ready" and the exit status all say not ready.
TEST_F(IgdHostCheck, AGroupThatDoesNotListTheIgdIsNotReady) {
  const std::string Root = Path("root");
  fixtures::MakeHostTree(Root, OnVfio(0x4680));
  // Takes away only the IGD's entry. The group's directory stays, so the tool still finds group 1
  // but no IGD in it. The host is otherwise the one that the table calls ready with 10.1.
  std::filesystem::remove(Root + "/sys/kernel/iommu_groups/1/devices/0000:00:02.0");
  const ToolRun Json = IgdHost({"check", "--json", "--root", Root, "--qemu-version", "10.1"});
  const nlohmann::json Record = nlohmann::json::parse(Json.Out, nullptr, false);
  ASSERT_TRUE(Record.is_object()) << Json.Out;
  EXPECT_EQ(Record.value("verdict_text", ""),
            "not ready: IOMMU group 1 does not list the IGD among its devices (the steps below)");
  // Ties the word, "served", "ready" and exit status 1 to the "not ready: " line checked above.
  CheckOutcome(Record, Json.ExitStatus);
  const ToolRun Text = IgdHost({"check", "--root", Root, "--qemu-version", "10.1"});
  EXPECT_EQ(Text.ExitStatus, 1);
  // Without a closing newline this matches the start of the line only; the full wording is
  // compared in the JSON above.
  EXPECT_TRUE(Unwrapped(Text.Out).find("\nverdict: not ready: IOMMU group 1 does not list") !=
              std::string::npos)
      << Text.Out;
}

// check's dry-run step, run on an OpRegion, agrees with check on every made-up host: the rows
// above and the hosts that host-fixture makes.
TEST_F(IgdHostCheck, PrescribedDryRunAgreesOnEveryHost) {
  // One OpRegion file serves all the hosts below. It is passed to the dry run by path and is not
  // read from the host's tree.
  const std::string OpRegion = Write("opregion.bin", fixtures::MakeMailboxOpRegion());
  for (const HostCase &One : kHosts) {
    SCOPED_TRACE(One.Name);
    const std::string Root = Path("root-" + std::to_string(&One - kHosts));
    fixtures::MakeHostTree(Root, One.Host());
    // The row's own QEMU options go along, none included, so that the dry run is checked under the
    // same release as the row.
    ExpectPrescribedDryRunAgrees(Root, One.Qemu, OpRegion);
  }
  const ToolRun Listed = RunTool(HOST_FIXTURE_EXE, {"--list"});
  // Without this list the loop below would have no names to walk.
  ASSERT_EQ(Listed.ExitStatus, 0);
  std::istringstream Names(Listed.Out);
  // The program prints one name a line; getline is the loop's condition, so the walk ends with the
  // output.
  for (std::string Name; std::getline(Names, Name);) {
    SCOPED_TRACE(Name);
    // The prefix keeps these trees apart from the numbered root- ones in the same directory.
    const std::string Root = Path("fixture-" + Name);
    ASSERT_EQ(RunTool(HOST_FIXTURE_EXE, {Name, Root}).ExitStatus, 0);
    // Releases on both sides of the rule changes: 7.2 needs x-igd-gms in legacy mode and 9.2 does
    // not; 10.0 is the first to publish a stolen size in UPT mode but must be asked for the
    // OpRegion; 10.1 need not be asked; 11.2 adds Meteor Lake. The tree is built once for each
    // name and used for all five.
    for (const char *Version : {"7.2", "9.2", "10.0", "10.1", "11.2"}) {
      SCOPED_TRACE(Version);
      ExpectPrescribedDryRunAgrees(Root, {"--qemu-version", Version}, OpRegion);
    }
  }
}

} // namespace
