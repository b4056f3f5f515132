// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/Assessment.h"

#include "cli/Text.h"
#include "igd-host/HostTraps.h"
#include "igd-host/OpRegionText.h"
#include "igd-host/PassthroughLines.h"
#include "igd-host/QemuRules.h"

#include <algorithm>
#include <sstream>

namespace igdhost {
namespace {

// The kernel options that IGD passthrough turns on: the IOMMU, and the host's console kept off
// the IGD.
constexpr const char *kKernelOptions[] = {"intel_iommu=on", "iommu=pt", "video=efifb:off",
                                          "initcall_blacklist=sysfb_init"};

// An id as lspci and the tools' options write it: four hex digits, no 0x.
std::string Hex4(uint16_t Value) {
  // Hex(0x8086, 4) gives "0x8086", and substr(2) leaves "8086".
  return cli::Hex(Value, 4).substr(2);
}

void SortKernelOptions(const std::string &Cmdline, Assessment &Judged) {
  std::vector<std::string> Words;
  std::stringstream Stream(Cmdline);
  // Extraction with >> splits at any run of blanks and drops the newline that may end the command
  // line.
  for (std::string Word; Stream >> Word;) {
    Words.push_back(Word);
  }
  for (const char *Option : kKernelOptions) {
    // Whole words are compared, so "intel_iommu=on,sm_on" does not count as intel_iommu=on. Going
    // through the options and not the words puts each option in exactly one list, even if the
    // command line repeats it.
    const bool Set = std::find(Words.begin(), Words.end(), Option) != Words.end();
    (Set ? Judged.KernelOptionsSet : Judged.KernelOptionsMissing).push_back(Option);
  }
}

// "between 7.2 and 8.2": the releases read from their tarballs on either side of Inferred.
std::string ConfirmedAround(const qemurules::ReleaseRules &Inferred) {
  std::optional<QemuRelease> Before;
  std::optional<QemuRelease> After;
  for (const qemurules::ReleaseRules &One : qemurules::Releases()) {
    if (One.Known != qemurules::Standing::Confirmed) {
      continue;
    }
    // This relies on Releases() going from old to new: Before is overwritten until the last
    // confirmed release below Inferred, while After keeps the first one above it.
    if (One.Version < Inferred.Version) {
      Before = One.Version;
    } else if (!After) {
      After = One.Version;
    }
  }
  // An inferred release at either end of the list has a confirmed neighbour on one side only, so
  // no pair can be named.
  if (!Before || !After) {
    return "between confirmed releases";
  }
  return "between " + Before->Text() + " and " + After->Text() + ", read from their releases";
}

void ReadRules(const QemuFound &Qemu, Assessment &Judged) {
  // Rules stays unset on this return and on the one for a too old QEMU. Conclude takes that as
  // "cannot tell" and gives RulesNote as the reason.
  if (!Qemu.Version) {
    Judged.RulesNote = Qemu.Problem;
    return;
  }
  const qemurules::ReleaseRules *Rules = qemurules::RulesFor(*Qemu.Version);
  const std::string Given = "QEMU " + Qemu.Version->Text();
  if (Rules == nullptr) {
    Judged.RulesNote = Given + " is older than " + qemurules::Oldest().Version.Text() +
                       ", the oldest release igd-host knows: its rules are not known here";
    return;
  }
  // This is the release whose rules are used, which need not be the one found on the host. Assess
  // looks the rules up again by this version.
  Judged.Rules = Rules->Version;
  Judged.RulesKnown = Rules->Known;
  // The order matters: a version newer than the newest also differs from Rules->Version and would
  // get the less exact note below. An exact match with a confirmed release leaves RulesNote empty.
  if (*Qemu.Version > qemurules::Newest().Version) {
    Judged.RulesNote = Given + " is newer than any release igd-host knows: read as " +
                       Rules->Version.Text() + ", the newest";
  } else if (Rules->Version != *Qemu.Version) {
    Judged.RulesNote = Given + " is no release igd-host knows: read as " + Rules->Version.Text();
  } else if (Rules->Known == qemurules::Standing::Inferred) {
    Judged.RulesNote = Given + "'s rules are inferred from the history of QEMU's IGD code " +
                       ConfirmedAround(*Rules);
  } else if (Rules->Known == qemurules::Standing::Unreleased) {
    Judged.RulesNote = Given + " is not released yet: its rules are inferred from the pulls "
                               "merged for it, unconfirmed";
  }
}

IgdFacts FactsOf(const HostFacts &Host) {
  // Host.Igd is dereferenced without a test here and in the functions below; Assess returns early
  // when there is none.
  const PciFunction &Igd = *Host.Igd;
  return {Igd.Device, Igd.Class, Igd.Ggc, Igd.GgcProblem, Host.KernelRelease};
}

void JudgeGeneration(const PciFunction &Igd, const qemurules::ReleaseRules &Rules,
                     Assessment &Judged) {
  // Two generations are compared: the one this QEMU release assigns to the device and the one the
  // hardware really has. They can differ, and QEMU acts on its own.
  Judged.Generation = qemurules::Generation(Igd.Device, Rules);
  const std::optional<int> Hardware = qemurules::HardwareGeneration(Igd.Device);
  const std::string Qemu = "QEMU " + Rules.Version.Text();
  if (!Judged.Generation) {
    Judged.GenerationNote = Qemu + " does not know device " + DeviceIds(Igd);
  } else {
    Judged.GenerationNote = "in " + Qemu + "'s table";
    // For a generation 12 IGD that QEMU counts as 8, both additions apply: the note says that
    // unlisted devices count as generation 8 and then that the IGD is generation 12. When the
    // hardware generation is unknown, only the first is added.
    if (Rules.Table == qemurules::GenerationTable::AssumedGen8 && Hardware != Judged.Generation) {
      Judged.GenerationNote += ", which counts the devices it does not list as generation 8";
    }
  }
  // This also applies when QEMU knows no generation, so the note can still say what the IGD is.
  if (Hardware && Hardware != Judged.Generation) {
    Judged.GenerationNote += "; the IGD is generation " + std::to_string(*Hardware);
  }
}

void JudgeQemu(const HostFacts &Host, const qemurules::ReleaseRules &Rules, Assessment &Judged,
               std::string &Problem) {
  const IgdFacts Igd = FactsOf(Host);
  JudgeGeneration(*Host.Igd, Rules, Judged);
  // The judgement is made once and then copied out field by field, so the report and the steps
  // rest on the same facts. Problem stays empty when this release can serve the IGD.
  const ReleaseJudgement Release = JudgeRelease(Igd, Rules);
  const qemurules::Plays &Plays = Release.Plays;
  Judged.LegacyMode = Release.LegacyPossible;
  Judged.LegacyText = Release.Legacy;
  // Legacy is a lead and a reason parted by ": ", which the 2 skips, so the text must contain that
  // separator.
  Judged.LegacyReason = Release.Legacy.substr(Release.Legacy.find(": ") + 2);
  Judged.UseLegacy = Release.LegacyPossible;
  Judged.BdsmRegister = Plays.Bdsm;
  Judged.OpRegionPublished = Plays.OpRegionPublished;
  // A size that is published but could not be worked out is unset, which compares unequal to 0, so
  // it counts as published. StolenSize then stays unset too, and AddImageSteps asks for a check as
  // root.
  Judged.StolenSizePublished = Plays.StolenPublished && Plays.Stolen.Bytes != uint64_t{0};
  Judged.StolenNote = Release.Stolen;
  Judged.StolenInputs = Release.StolenInputs;
  // Without inputs there was nothing to compute the GTT and GMS parts from, so they are left as
  // they were.
  if (!Release.StolenInputs.empty()) {
    Judged.StolenGtt = Release.StolenGtt;
    Judged.StolenGms = Plays.Stolen.Gms;
  }
  if (Judged.StolenSizePublished) {
    Judged.StolenSize = Plays.Stolen.Bytes;
  }
  Judged.IgdGms = Release.IgdGms;
  Judged.LinesNote = Release.GmsWhy;
  Problem = Release.Problem;
  if (!Problem.empty()) {
    // The first release that would serve the IGD is looked for only when this one does not;
    // Conclude adds it to the verdict.
    Judged.FirstServing = FirstServing(Igd, Rules);
  }
  Judged.Lines = MakePassthroughLines(Judged.UseLegacy, Release.OpRegionOption, Release.IgdGms);
}

std::string HostProblem(const HostFacts &Host) {
  const PciFunction &Igd = *Host.Igd;
  // The first problem found is the one told, going from the platform down to the driver. Later
  // tests lean on earlier ones: with the IOMMU off, the group says nothing.
  if (!Host.IommuOn) {
    return "the IOMMU is off";
  }
  // The 0 is only a filler while the text is built; the next test returns before it could be shown
  // for an IGD without a group.
  const std::string Group = "IOMMU group " + std::to_string(Igd.IommuGroup.value_or(0));
  if (!Igd.IommuGroup) {
    return "the IGD is in no IOMMU group";
  }
  if (Host.GroupMembers.size() > 1) {
    return Group + " holds other devices besides the IGD";
  }
  // More than one member is already ruled out, so index 0 is the only one, and the empty test
  // keeps the index valid.
  if (Host.GroupMembers.empty() || Host.GroupMembers[0] != Igd.Address) {
    return Group + " does not list the IGD among its devices";
  }
  if (!Igd.DriverError.empty()) {
    return "the IGD's driver is unknown (" + Igd.DriverError + ")";
  }
  for (const HostCheck &Check : CheckPlatform(Host)) {
    // Only a check that blocks is a problem here. The others still reach the report through
    // Judged.Checks.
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
  // The driver comes last, so a host that lacks only the binding to vfio-pci is told just that.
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
    // If the kernel was already asked for the IOMMU and it is still off, adding the option again
    // would not help, so the step points to VT-d in the firmware setup.
    const bool Asked = std::find(Judged.KernelOptionsSet.begin(), Judged.KernelOptionsSet.end(),
                                 "intel_iommu=on") != Judged.KernelOptionsSet.end();
    Steps.push_back(Asked ? "turn the IOMMU on: the kernel has intel_iommu=on, so turn VT-d on "
                            "in the firmware setup"
                          : "turn the IOMMU on: add intel_iommu=on iommu=pt to the kernel "
                            "command line and reboot");
    // Group members are left for a later run, when the IOMMU is on and the groups can be told.
    return;
  }
  std::vector<std::string> Others;
  // The IGD itself is left out, since AddDriverSteps has the step that binds it.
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
  // The order of the steps matters under i915: the OpRegion is saved before the IGD is bound to
  // vfio-pci, because i915's way of reading it goes with the driver.
  if (Igd.Driver == "i915") {
    Steps.push_back(OpRegion.Source.empty()
                        ? "make the OpRegion readable while i915 drives the IGD: " + OpRegion.Why
                        : "save the OpRegion while i915 drives the IGD: " + Save);
    Steps.push_back("bind the IGD to vfio-pci (the user guide's \"Bind the IGD to vfio-pci\")");
    // In this case the file saved first lacks the raw VBT, so a second read follows the binding
    // and writes the same file again.
    if (I915RejectedRawVbt(OpRegion)) {
      Steps.push_back("read the OpRegion again, through vfio: " + Save +
                      " (i915 did not take the raw VBT, whose bytes only vfio gives)");
    }
  } else if (Igd.Driver == "vfio-pci") {
    // An empty Source means that the OpRegion could not be read, and Why then says what to do or
    // what is wrong in place of the command.
    Steps.push_back(OpRegion.Source.empty() ? "read the OpRegion: " + OpRegion.Why
                                            : "read the OpRegion through vfio: " + Save);
  } else {
    Steps.push_back("bind the IGD to vfio-pci, then read its OpRegion: " + Save);
  }
}

std::string SizeOption(uint64_t Bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  // A whole number of MiB gets the short form: 67108864 becomes "64M", while 67108865 is written
  // out in bytes so that nothing is rounded.
  return Bytes % kMiB == 0 ? std::to_string(Bytes / kMiB) + "M" : std::to_string(Bytes);
}

// The dry run of the OpRegion as this QEMU will publish it, and the ROM for this IGD.
void AddImageSteps(const PciFunction &Igd, const Assessment &Judged,
                   std::vector<std::string> &Steps) {
  // A release that publishes no OpRegion for this IGD has nothing to try out, so only the ROM step
  // is added. Judged.Rules must be set, which Conclude checks before the call.
  if (Judged.OpRegionPublished) {
    std::string DryRun = "igd-dryrun --qemu-version " + Judged.Rules->Text();
    DryRun += Judged.UseLegacy ? " --machine pc" : "";
    DryRun += " --device " + Hex4(Igd.Device);
    // The class is given only when it is not kClassVga, and without its 0x, as the device ID is.
    DryRun += Igd.Class != kClassVga ? " --class " + cli::Hex(Igd.Class, 6).substr(2) : "";
    DryRun += Judged.StolenSize ? " --bdsm-size " + SizeOption(*Judged.StolenSize) : "";
    // With a published but unknown size the command is still given without --bdsm-size, and the
    // note tells how to get the value.
    const bool SizeUnknown = Judged.StolenSizePublished && !Judged.StolenSize;
    Steps.push_back("check it: " + DryRun + " opregion.bin" +
                    (SizeUnknown ? " (igd-host check as root reads the stolen size QEMU publishes, "
                                   "for --bdsm-size)"
                                 : ""));
  }
  Steps.push_back("pack the ROM: igd-rom pack --device " + Hex4(Igd.Device) +
                  " -o igd.rom Quorvel.efi Vantrel.efi IntelGopDriver.efi");
}

// "not served: ", from the word "not-served".
std::string OutcomeLead(Outcome Result) {
  std::string Lead = OutcomeWord(Result);
  std::replace(Lead.begin(), Lead.end(), '-', ' ');
  return Lead + ": ";
}

void Conclude(const HostFacts &Host, const std::string &QemuProblem, Assessment &Judged) {
  const std::string NotReady = HostProblem(Host);
  std::string Why;
  // The outcomes exclude one another in this order: without rules nothing can be said of QEMU, and
  // a QEMU that does not serve the IGD is named before any fault of the host, since mending the
  // host would not change it.
  if (!Judged.Rules) {
    Judged.Result = Outcome::CannotTell;
    Why = Judged.RulesNote;
  } else if (!QemuProblem.empty()) {
    Judged.Result = Outcome::NotServed;
    Why = QemuProblem + (Judged.FirstServing.empty() ? "" : "; " + Judged.FirstServing);
  } else if (!NotReady.empty()) {
    Judged.Result = Outcome::NotReady;
    Why = NotReady + " (the steps below)";
  } else {
    Judged.Result = Outcome::Ready;
    Why = std::string("pass the IGD through in ") + (Judged.UseLegacy ? "legacy" : "UPT") +
          " mode with the lines below";
  }
  Judged.Verdict = OutcomeLead(Judged.Result) + Why;
  // The steps are added whatever the outcome and in the order they are to be done: IOMMU, traps,
  // driver and OpRegion, then the images. A ready host gets them too, as it still needs the
  // OpRegion file and the ROM.
  AddIommuSteps(Host, Judged, Judged.Steps);
  for (const HostCheck &Check : Judged.Checks) {
    // A check without a Step has no remedy to offer and shows up only among the checks.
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

const char *OutcomeWord(Outcome Result) {
  // There is no default label, so a compiler can warn when an Outcome is added without its word.
  // The hyphens matter to OutcomeLead, which turns them into blanks for the verdict.
  switch (Result) {
  case Outcome::Ready:
    return "ready";
  case Outcome::NotReady:
    return "not-ready";
  case Outcome::NotServed:
    return "not-served";
  case Outcome::CannotTell:
    return "cannot-tell";
  }
  return "";
}

void LimitOpRegionToKernel(HostFacts &Host) {
  // Only an OpRegion read through vfio is in question; one from another source is left alone. The
  // two empty braces are the GGC value and its problem, which are not given here.
  if (!Host.Igd || Host.OpRegion.Source != "vfio" ||
      KernelExposesOpRegion({Host.Igd->Device, Host.Igd->Class, {}, {}, Host.KernelRelease})) {
    return;
  }
  // With Source empty, HostProblem and AddDriverSteps treat the OpRegion as unreadable and show
  // Why. This must therefore run before Assess to have any effect on the verdict.
  Host.OpRegion.Source.clear();
  Host.OpRegion.Why = (Host.KernelRelease.empty() ? std::string("this Linux (release unknown)")
                                                  : "Linux " + Host.KernelRelease) +
                      " exposes no OpRegion through vfio for an IGD of class " +
                      ClassText(Host.Igd->Class) + "; Linux 6.15 and later do";
}

Assessment Assess(const HostFacts &Host, const QemuFound &Qemu) {
  Assessment Judged;
  // The kernel options and QEMU's rules do not depend on the IGD, so they are filled in even when
  // there is none.
  SortKernelOptions(Host.Cmdline, Judged);
  ReadRules(Qemu, Judged);
  // Everything after this return dereferences Host.Igd.
  if (!Host.Igd) {
    Judged.Result = Outcome::NotServed;
    Judged.Verdict = std::string("not served: no Intel display controller at ") + kIgdAddress +
                     (Host.Displays.empty() ? "" : ", the only one Quorvel and Vantrel serve");
    return Judged;
  }
  Judged.Checks = CheckPlatform(Host);
  std::string QemuProblem;
  // Without rules JudgeQemu is skipped and QemuProblem stays empty; Conclude tests Rules first, so
  // the empty text is not taken for a QEMU that serves the IGD.
  if (Judged.Rules) {
    JudgeQemu(Host, *qemurules::RulesFor(*Judged.Rules), Judged, QemuProblem);
  }
  // A virtual function at 00:02.0 needs none of the drivers, so no lines that load them.
  if (!Host.Igd->PhysicalFunction.empty()) {
    // JudgeQemu makes the lines, so they can be dropped only after it has run.
    Judged.Lines.reset();
  }
  Conclude(Host, QemuProblem, Judged);
  return Judged;
}

} // namespace igdhost
