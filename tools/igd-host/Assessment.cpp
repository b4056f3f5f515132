// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/Assessment.h"

#include "cli/Text.h"
#include "igd-host/HostTraps.h"
#include "igd-host/OpRegionText.h"
#include "igd-host/PassthroughLines.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace igdhost {
namespace {

// The kernel options that IGD passthrough turns on: the IOMMU, and the host's console kept off
// the IGD.
constexpr const char *kKernelOptions[] = {"intel_iommu=on", "iommu=pt", "video=efifb:off",
                                          "initcall_blacklist=sysfb_init"};

// Linux 6.15: vfio-pci exposes the OpRegion of an IGD of class 0x038000 too.
constexpr unsigned kLinuxOtherDisplay[] = {6, 15};

// An id as lspci and the tools' options write it: four hex digits, no 0x.
std::string Hex4(uint16_t Value) {
  return cli::Hex(Value, 4).substr(2);
}

void SortKernelOptions(const std::string &Cmdline, Assessment &Judged) {
  std::vector<std::string> Words;
  std::stringstream Stream(Cmdline);
  for (std::string Word; Stream >> Word;) {
    Words.push_back(Word);
  }
  for (const char *Option : kKernelOptions) {
    const bool Set = std::find(Words.begin(), Words.end(), Option) != Words.end();
    (Set ? Judged.KernelOptionsSet : Judged.KernelOptionsMissing).push_back(Option);
  }
}

void ReadRules(const QemuFound &Qemu, Assessment &Judged) {
  if (!Qemu.Version) {
    Judged.RulesNote = Qemu.Problem;
    return;
  }
  Judged.Rules = RulesFor(*Qemu.Version);
  const std::string Given = "QEMU " + Qemu.Version->Text();
  if (!Judged.Rules) {
    Judged.RulesNote = Given + " is older than " + kOldestKnown.Text() +
                       ", the oldest release igd-host knows: its rules are not known here";
  } else if (*Judged.Rules != *Qemu.Version) {
    Judged.RulesNote = Given + " is newer than any release igd-host knows: read as " +
                       kNewestKnown.Text() + ", the newest";
  }
}

// Linux's release is at least Major.Minor; none when the host's release cannot be read.
std::optional<bool> LinuxAtLeast(const std::string &Release, const unsigned (&Wanted)[2]) {
  unsigned Major = 0;
  unsigned Minor = 0;
  const char *End = Release.data() + Release.size();
  auto [AfterMajor, MajorError] = std::from_chars(Release.data(), End, Major);
  if (MajorError != std::errc() || AfterMajor == End || *AfterMajor != '.' ||
      std::from_chars(AfterMajor + 1, End, Minor).ec != std::errc()) {
    return std::nullopt;
  }
  return Major > Wanted[0] || (Major == Wanted[0] && Minor >= Wanted[1]);
}

constexpr const char *kPull = "the first release after the vfio pull of 2026-10-15 by QEMU's "
                              "schedule: unconfirmed";

// Which later release knows the device, for one that Rules does not know.
std::string LaterRelease(const PciFunction &Igd, QemuRelease Rules) {
  std::optional<QemuRelease> Later = FirstReleaseKnowing(Igd.Device, Rules);
  if (!Later) {
    return "no release up to " + kNewestKnown.Text() + " knows it";
  }
  return "QEMU " + Later->Text() + " counts it as generation " +
         std::to_string(*Generation(Igd.Device, *Later)) +
         (KnownOnlyFromTheUnconfirmedPull(Igd.Device) ? ", " + std::string(kPull) : "");
}

std::string NotKnown(const PciFunction &Igd, QemuRelease Rules) {
  return "QEMU " + Rules.Text() + " does not know device " + DeviceIds(Igd);
}

void JudgeGeneration(const PciFunction &Igd, QemuRelease Rules, Assessment &Judged) {
  Judged.Generation = Generation(Igd.Device, Rules);
  if (!Judged.Generation) {
    Judged.GenerationNote = NotKnown(Igd, Rules) + "; " + LaterRelease(Igd, Rules);
  } else if (KnownOnlyFromTheUnconfirmedPull(Igd.Device)) {
    Judged.GenerationNote = "from QEMU " + kMeteorLakeRelease.Text() + " on, " + kPull;
  } else {
    Judged.GenerationNote = "in QEMU " + Rules.Text() + "'s table";
  }
}

// What stands in QEMU's way, or empty: a class it does not set up, a kernel that hides the
// OpRegion, an unknown generation, no stolen size.
std::string QemuProblem(const HostFacts &Host, QemuRelease Rules, const Assessment &Judged) {
  const PciFunction &Igd = *Host.Igd;
  if (!SetsUpClass(Igd.Class, Rules)) {
    return "QEMU " + Rules.Text() + " sets up no IGD of class " + ClassText(Igd.Class) +
           " (no OpRegion, no stolen memory); QEMU 10.2 and later do, with Linux 6.15 or later";
  }
  if (Igd.Class == kClassOtherDisplay &&
      !LinuxAtLeast(Host.KernelRelease, kLinuxOtherDisplay).value_or(false)) {
    return "Linux " +
           (Host.KernelRelease.empty() ? std::string("(release unknown)") : Host.KernelRelease) +
           " does not expose the OpRegion of an IGD of class 0x038000 to QEMU; Linux 6.15 and "
           "later do";
  }
  if (!Judged.Generation) {
    return NotKnown(Igd, Rules) +
           ", so it emulates no BDSM and the IGD gets its OpRegion but no "
           "stolen memory (" +
           LaterRelease(Igd, Rules) + ")";
  }
  if (!Judged.StolenSizePublished) {
    return Judged.StolenNote + ", so the IGD gets no stolen memory";
  }
  return {};
}

void JudgeQemu(const HostFacts &Host, QemuRelease Rules, Assessment &Judged) {
  const PciFunction &Igd = *Host.Igd;
  JudgeGeneration(Igd, Rules, Judged);
  const bool SetsUp = SetsUpClass(Igd.Class, Rules);
  const std::string NotSetUp =
      "QEMU " + Rules.Text() + " sets up no IGD of class " + ClassText(Igd.Class);
  LegacyAnswer Legacy =
      SetsUp ? LegacyMode({Judged.Generation, Igd.Class, Igd.Ggc, Igd.GgcProblem}, Rules)
             : LegacyAnswer{false, NotSetUp};
  Judged.LegacyMode = Legacy.Possible;
  Judged.LegacyReason = Legacy.Reason;
  Judged.UseLegacy = Legacy.Possible && Judged.Generation && *Judged.Generation <= 9;
  if (SetsUp && Judged.Generation) {
    Judged.BdsmRegister = BdsmRegister(*Judged.Generation);
  }
  StolenAnswer Stolen = SetsUp ? StolenSizePublished(Judged.Generation, Judged.UseLegacy, Rules)
                               : StolenAnswer{false, NotSetUp};
  Judged.StolenSizePublished = Stolen.Published;
  Judged.StolenNote = Stolen.Why;
  // From 10.0 the size published is the data stolen memory that GGC gives, without the GTT.
  if (Stolen.Published && Rules >= QemuRelease{10, 0} && Igd.Ggc) {
    Judged.StolenSize = StolenSizeFromGgc(*Igd.Ggc, *Judged.Generation);
  }
  Judged.Lines = MakePassthroughLines(Judged.UseLegacy, NeedsOpRegionOption(Rules));
}

std::string HostProblem(const HostFacts &Host) {
  const PciFunction &Igd = *Host.Igd;
  if (!Host.IommuOn) {
    return "the IOMMU is off";
  }
  if (Host.GroupMembers.size() > 1) {
    return "IOMMU group " + std::to_string(Igd.IommuGroup.value_or(0)) +
           " holds other devices besides the IGD";
  }
  if (!Igd.DriverError.empty()) {
    return "the IGD's driver is unknown (" + Igd.DriverError + ")";
  }
  for (const HostCheck &Check : CheckPlatform(Host)) {
    if (Check.Blocks) {
      return Check.Finding;
    }
  }
  if (Host.Rom && !Host.Rom->Faults.empty()) {
    return "the ROM " + Host.Rom->File + " does not serve the IGD: " + Host.Rom->Faults[0];
  }
  if (Igd.Driver == "vfio-pci" && Host.OpRegion.Source.empty()) {
    // QEMU opens the same group file that the OpRegion is read through.
    return "vfio cannot reach the IGD: " + Host.OpRegion.Why;
  }
  if (Igd.Driver != "vfio-pci") {
    return (Igd.Driver.empty() ? std::string("no driver") : Igd.Driver) +
           " drives the IGD, not vfio-pci";
  }
  return {};
}

void AddIommuSteps(const HostFacts &Host, const Assessment &Judged,
                   std::vector<std::string> &Steps) {
  const PciFunction &Igd = *Host.Igd;
  if (!Host.IommuOn) {
    const bool Asked = std::find(Judged.KernelOptionsSet.begin(), Judged.KernelOptionsSet.end(),
                                 "intel_iommu=on") != Judged.KernelOptionsSet.end();
    Steps.push_back(Asked ? "turn the IOMMU on: the kernel has intel_iommu=on, so turn VT-d on "
                            "in the firmware setup"
                          : "turn the IOMMU on: add intel_iommu=on iommu=pt to the kernel "
                            "command line and reboot");
    return;
  }
  std::vector<std::string> Others;
  std::copy_if(Host.GroupMembers.begin(), Host.GroupMembers.end(), std::back_inserter(Others),
               [&](const std::string &Member) { return Member != Igd.Address; });
  if (!Others.empty()) {
    const std::string Group = std::to_string(Igd.IommuGroup.value_or(0));
    Steps.push_back("IOMMU group " + Group + " also holds " + cli::Joined(Others, ", ") +
                    ": bind them to vfio-pci too, or QEMU stops with \"group " + Group +
                    " is not viable\"");
  }
}

void AddDriverSteps(const HostFacts &Host, std::vector<std::string> &Steps) {
  const PciFunction &Igd = *Host.Igd;
  const OpRegionAccess &OpRegion = Host.OpRegion;
  const std::string Save = "igd-host opregion -o opregion.bin";
  if (Igd.Driver == "i915") {
    Steps.push_back(OpRegion.Source.empty()
                        ? "make the OpRegion readable while i915 drives the IGD: " + OpRegion.Why
                        : "save the OpRegion while i915 drives the IGD: " + Save);
    Steps.push_back("bind the IGD to vfio-pci (the user guide's \"Bind the IGD to vfio-pci\")");
    if (I915RejectedRawVbt(OpRegion)) {
      Steps.push_back("read the OpRegion again, through vfio: " + Save +
                      " (i915 did not take the raw VBT, whose bytes only vfio gives)");
    }
  } else if (Igd.Driver == "vfio-pci") {
    Steps.push_back(OpRegion.Source.empty() ? "read the OpRegion: " + OpRegion.Why
                                            : "read the OpRegion through vfio: " + Save);
  } else {
    Steps.push_back("bind the IGD to vfio-pci, then read its OpRegion: " + Save);
  }
}

std::string SizeOption(uint64_t Bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  return Bytes % kMiB == 0 ? std::to_string(Bytes / kMiB) + "M" : std::to_string(Bytes);
}

// The dry run of the OpRegion as this QEMU will publish it, and the ROM for this IGD.
void AddImageSteps(const PciFunction &Igd, const Assessment &Judged,
                   std::vector<std::string> &Steps) {
  std::string DryRun = "igd-dryrun";
  DryRun += Judged.UseLegacy ? " --machine pc" : "";
  DryRun += " --device " + Hex4(Igd.Device);
  DryRun += Igd.Class != kClassVga ? " --class " + cli::Hex(Igd.Class, 6).substr(2) : "";
  DryRun += Judged.StolenSize ? " --bdsm-size " + SizeOption(*Judged.StolenSize) : "";
  Steps.push_back("check it: " + DryRun + " opregion.bin");
  Steps.push_back("pack the ROM: igd-rom pack --device " + Hex4(Igd.Device) +
                  " -o igd.rom Quorvel.efi Vantrel.efi IntelGopDriver.efi");
}

void Conclude(const HostFacts &Host, Assessment &Judged) {
  std::string Qemu = !Judged.Rules ? "" : QemuProblem(Host, *Judged.Rules, Judged);
  std::string NotReady = HostProblem(Host);
  Judged.Served = Judged.Rules && Qemu.empty();
  if (!Judged.Rules) {
    Judged.Verdict = "cannot tell: " + Judged.RulesNote;
  } else if (!Qemu.empty()) {
    Judged.Verdict = "not served: " + Qemu;
  } else if (!NotReady.empty()) {
    Judged.Verdict = "not ready: " + NotReady + " (the steps below)";
  } else {
    Judged.Verdict = std::string("ready: pass the IGD through in ") +
                     (Judged.UseLegacy ? "legacy" : "UPT") + " mode with the lines below";
  }
  AddIommuSteps(Host, Judged, Judged.Steps);
  for (const HostCheck &Check : Judged.Checks) {
    if (Check.Trap && !Check.Step.empty()) {
      Judged.Steps.push_back(Check.Step);
    }
  }
  AddDriverSteps(Host, Judged.Steps);
  if (Judged.Rules) {
    AddImageSteps(*Host.Igd, Judged, Judged.Steps);
  }
}

} // namespace

std::string DeviceIds(const PciFunction &Function) {
  return Hex4(Function.Vendor) + ":" + Hex4(Function.Device);
}

std::string ClassText(uint32_t ClassCode) {
  return cli::Hex(ClassCode, 6);
}

Assessment Assess(const HostFacts &Host, const QemuFound &Qemu) {
  Assessment Judged;
  SortKernelOptions(Host.Cmdline, Judged);
  ReadRules(Qemu, Judged);
  if (!Host.Igd) {
    Judged.Verdict = std::string("no IGD: no Intel display controller at ") + kIgdAddress +
                     (Host.Displays.empty() ? "" : ", the only one Quorvel and Vantrel serve");
    return Judged;
  }
  Judged.Ready = Host.IommuOn && Host.GroupMembers.size() == 1 &&
                 Host.GroupMembers[0] == Host.Igd->Address && Host.Igd->Driver == "vfio-pci" &&
                 HostProblem(Host).empty();
  Judged.Checks = CheckPlatform(Host);
  if (Judged.Rules) {
    JudgeQemu(Host, *Judged.Rules, Judged);
  }
  // A virtual function at 00:02.0 needs none of the drivers, so no lines that load them.
  if (!Host.Igd->PhysicalFunction.empty()) {
    Judged.Lines.reset();
  }
  Conclude(Host, Judged);
  return Judged;
}

} // namespace igdhost
