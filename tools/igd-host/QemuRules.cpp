// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/QemuRules.h"

#include "cli/Text.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace igdhost {
namespace {

using qemurules::LegacyUnmet;
using qemurules::ReleaseRules;

// Applies one QEMU release's rules to the host's IGD and puts the outcome in words. JudgeRelease
// first settles whether legacy mode is used, then chooses the options the lines carry, and only
// then has qemurules::Play work out what the guest would get. DescribeStolen and Problem turn that
// result into text, and an empty Problem is the sign that the release serves the IGD. FirstServing
// runs the same judgement over later releases until one has an empty Problem.
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kGmsUnit = 32 * kMiB;
// Linux 6.15: vfio-pci exposes the OpRegion of an IGD of another display class than VGA.
constexpr unsigned kLinuxOtherDisplay[] = {6, 15};
// The x-igd-gms that the lines carry where the host's GGC could not be read: 64 MiB.
constexpr unsigned kDefaultGms = 2;

std::string Qemu(const ReleaseRules &Rules) {
  return "QEMU " + Rules.Version.Text();
}

// Whole MiB are shown as such and anything else in bytes, so no size is silently rounded.
std::string Size(uint64_t Bytes) {
  return Bytes % kMiB == 0 ? std::to_string(Bytes / kMiB) + " MiB" : cli::Counted(Bytes, "byte");
}

// Linux's release is at least Major.Minor; none when the host's release cannot be read.
std::optional<bool> LinuxAtLeast(const std::string &Release, const unsigned (&Wanted)[2]) {
  unsigned Major = 0;
  unsigned Minor = 0;
  const char *End = Release.data() + Release.size();
  // Parsing stops at the first character that is no digit, so "6.15.3-generic" gives 6 and 15 and
  // the rest is ignored. A dot must follow the major number, and a minor number the dot.
  auto [AfterMajor, MajorError] = std::from_chars(Release.data(), End, Major);
  if (MajorError != std::errc() || AfterMajor == End || *AfterMajor != '.' ||
      std::from_chars(AfterMajor + 1, End, Minor).ec != std::errc()) {
    return std::nullopt;
  }
  // The minor number counts only when the majors are equal: 7.0 passes for 6.15, and 6.8 does not.
  return Major > Wanted[0] || (Major == Wanted[0] && Minor >= Wanted[1]);
}

std::string LinuxName(const IgdFacts &Igd) {
  return "Linux " +
         (Igd.KernelRelease.empty() ? std::string("(release unknown)") : Igd.KernelRelease);
}

// The hex text starts with "0x", which is cut off to give the vendor:device form that lspci
// prints.
std::string DeviceText(uint16_t Device) {
  return "8086:" + cli::Hex(Device, 4).substr(2);
}

// The x-igd-gms that gives the GOP driver the data stolen memory the host's firmware gave the
// IGD, in QEMU's 32 MiB units of releases before 9.2 (1 to 0x10).
unsigned GmsForOldRelease(const IgdFacts &Igd, int Generation) {
  if (!Igd.Ggc) {
    return kDefaultGms;
  }
  const uint64_t Bytes =
      qemurules::DataStolenBytes(qemurules::GmsField(*Igd.Ggc, Generation), Generation);
  // Rounded up so that the guest gets no less than the host gave: 48 MiB becomes 2 units, or 64
  // MiB. The clamp then turns 0 into 1 unit and holds anything above 512 MiB to 16.
  const uint64_t Units = (Bytes + kGmsUnit - 1) / kGmsUnit;
  return static_cast<unsigned>(std::clamp<uint64_t>(Units, 1, 0x10));
}

std::string LegacyWords(LegacyUnmet Unmet, const IgdFacts &Igd, const ReleaseRules &Rules) {
  switch (Unmet) {
  // JudgeLegacy sets PcMachine before it asks, so the machine type is not a reason that needs
  // words here.
  case LegacyUnmet::None:
  case LegacyUnmet::Machine:
    return {};
  case LegacyUnmet::ClassNotVga:
    return "legacy mode needs a VGA controller (class 0x030000)";
  case LegacyUnmet::NoOpRegion:
    return LinuxName(Igd) + " exposes no OpRegion of the IGD to QEMU";
  case LegacyUnmet::UnknownGeneration:
    return Qemu(Rules) + " does not know the IGD's generation";
  case LegacyUnmet::Generation:
    return Qemu(Rules) + " enters it for generations 6 to 9 only";
  case LegacyUnmet::GgcUnknown:
    return "the host's GGC register (0x50) could not be read (" + Igd.GgcProblem +
           "): " + Qemu(Rules) + " enters legacy mode only while the host leaves the IGD's VGA on";
  case LegacyUnmet::VgaDisabled:
    return "the host turned the IGD's VGA off (GGC.IVD set): " + Qemu(Rules) +
           " enters legacy mode only while it is on";
  }
  return {};
}

void JudgeLegacy(const IgdFacts &Igd, const ReleaseRules &Rules, qemurules::Assignment Pc,
                 ReleaseJudgement &Judged) {
  // The question is whether legacy mode could work on a pc machine, so the machine is assumed. Pc
  // is a copy, and the caller's assignment does not change.
  Pc.PcMachine = true;
  const LegacyUnmet Unmet = qemurules::LegacyCondition(Pc, Rules);
  const std::optional<int> Hardware = qemurules::HardwareGeneration(Igd.Device);
  if (Unmet != LegacyUnmet::None) {
    Judged.Legacy = "not possible: " + LegacyWords(Unmet, Igd, Rules);
    return;
  }
  // This uses the hardware's real generation, not the release's table, which may file a newer IGD
  // under another generation or not know it. LegacyPossible stays false here, so the caller goes
  // on without the pc machine.
  if (!Hardware || *Hardware > 9) {
    // QEMU would take it, but such an IGD has no use for legacy mode's VGA ranges and video
    // BIOS, and before 10.0 legacy mode is where the stolen-memory register is not its own.
    Judged.Legacy = "not used: " + Qemu(Rules) +
                    " would enter it on the pc machine, but generation 11 and later IGDs go in "
                    "UPT mode";
    return;
  }
  Judged.LegacyPossible = true;
  Judged.Legacy = "possible: " + Qemu(Rules) +
                  " enters it on the pc machine, with the IGD at 00:02.0 and a ROM";
}

void DescribeStolen(const IgdFacts &Igd, const ReleaseRules &Rules, ReleaseJudgement &Judged) {
  const qemurules::Plays &Plays = Judged.Plays;
  const qemurules::StolenSize &Stolen = Plays.Stolen;
  // Under these two rules the published size includes the GTT's share; under the others it is data
  // stolen memory alone. The wording and StolenGtt below depend on this.
  const bool LegacyOnly = Rules.Stolen == qemurules::StolenRule::LegacyGttPlusOption ||
                          Rules.Stolen == qemurules::StolenRule::LegacyGttPlusHost;
  // The tests run from the broadest cause to the narrowest, and each return leaves the first cause
  // that applies in Judged.Stolen. A class the release does not take is named before a kernel that
  // hides the OpRegion.
  if (!Plays.TakesIgd) {
    Judged.Stolen = !qemurules::TakesClass(Igd.Class, Rules)
                        ? Qemu(Rules) + " sets up no IGD of class " + cli::Hex(Igd.Class, 6)
                        : LinuxName(Igd) + " exposes no OpRegion of the IGD to QEMU, which then "
                                           "sets up nothing for it";
    return;
  }
  if (!Plays.StolenPublished) {
    Judged.Stolen =
        !Plays.Generation ? Qemu(Rules) + " publishes no stolen size for a generation it does "
                                          "not know"
        : LegacyOnly      ? Qemu(Rules) + " publishes the stolen size in legacy mode only, QEMU "
                                          "10.0 and later in UPT mode too"
                          : Qemu(Rules) + " publishes none for this IGD";
    return;
  }
  // Here a size is published, but it is 0, unlike the case above where nothing is published at
  // all.
  if (!Plays.Generation) {
    Judged.Stolen = Qemu(Rules) + " publishes a stolen size of 0 for a generation it does not know";
    return;
  }
  Judged.Stolen = Qemu(Rules) +
                  (Plays.Legacy ? " publishes it in legacy mode" : " publishes it in UPT mode too");
  // Without a known size and GMS there are no inputs to show, so StolenInputs stays empty while
  // Stolen still says how the size is published.
  if (!Stolen.Bytes || !Stolen.Gms) {
    return;
  }
  const std::string Gms =
      "GMS " + cli::Hex(*Stolen.Gms, 2) +
      (Stolen.FromOption ? " from x-igd-gms" : " of GGC " + cli::Hex(*Igd.Ggc, 4));
  if (LegacyOnly) {
    // StolenGtt is set only on this branch, so its absence tells a reader of the judgement that no
    // GTT share was counted.
    Judged.StolenGtt = Stolen.GttBytes;
    Judged.StolenInputs =
        Size(*Stolen.Bytes) + ": GTT " + Size(Stolen.GttBytes) + " (GGMS) and " + Gms;
  } else {
    Judged.StolenInputs = Size(*Stolen.Bytes) + " of data stolen memory (" + Gms + "), no GTT";
  }
}

// Why the release does not serve the IGD; empty when it does.
std::string Problem(const IgdFacts &Igd, const ReleaseRules &Rules,
                    const ReleaseJudgement &Judged) {
  const qemurules::Plays &Plays = Judged.Plays;
  // The first cause found is the one reported, so the order matters: a class or kernel that keeps
  // the OpRegion away makes the stolen memory questions below pointless.
  if (!qemurules::TakesClass(Igd.Class, Rules)) {
    return Qemu(Rules) + " sets up no IGD of class " + cli::Hex(Igd.Class, 6) +
           " (no OpRegion, no stolen memory)" +
           (KernelExposesOpRegion(Igd) ? "" : "; QEMU 10.2 and later do, with Linux 6.15 or later");
  }
  if (!KernelExposesOpRegion(Igd)) {
    return LinuxName(Igd) + " does not expose the OpRegion of an IGD of class " +
           cli::Hex(Igd.Class, 6) + " to QEMU; Linux 6.15 and later do";
  }
  if (!Plays.OpRegionPublished) {
    return Qemu(Rules) + " publishes no OpRegion for an IGD whose generation it does not know";
  }
  const std::string Dark = ": OpRegion only, and a GOP driver that needs stolen memory stays dark";
  // Plays.Generation is what this release's own table says. A device newer than the release has
  // none, even where HardwareGeneration knows it.
  if (!Plays.Generation) {
    return Qemu(Rules) + " does not know device " + DeviceText(Igd.Device) +
           ", so it emulates no BDSM and the IGD gets its OpRegion but no stolen memory" + Dark;
  }
  if (!Plays.StolenPublished) {
    // DescribeStolen has already put the reason in Judged.Stolen, so it must run before this
    // function.
    return Judged.Stolen + ", so the IGD gets no stolen memory" + Dark;
  }
  // An unknown size is an empty optional, which does not equal 0, so only a size known to be 0 is
  // reported here.
  if (Plays.Stolen.Bytes == uint64_t{0}) {
    return Qemu(Rules) + " publishes a stolen size of 0: the host's GGC (" +
           cli::Hex(Igd.Ggc.value_or(0), 4) + ") gives the IGD no data stolen memory" + Dark;
  }
  // The register follows from the real hardware generation, because the guest's driver looks where
  // the hardware keeps it. A device of unknown generation is judged as generation 12.
  const uint32_t Wanted =
      qemurules::RegisterOfGeneration(qemurules::HardwareGeneration(Igd.Device).value_or(12));
  // An empty Bdsm also differs from Wanted, so this catches both a BDSM at another offset and none
  // at all.
  if (Plays.Bdsm != Wanted) {
    return Qemu(Rules) + " emulates " +
           (Plays.Bdsm ? "the BDSM at " + cli::Hex(*Plays.Bdsm) : std::string("no BDSM")) +
           ", while this IGD keeps its stolen memory's base at " + cli::Hex(Wanted) + Dark;
  }
  return {};
}

} // namespace

bool KernelExposesOpRegion(const IgdFacts &Igd) {
  // The shift drops the programming interface byte, so any class 0x0300xx counts as VGA. For other
  // classes an unreadable kernel release counts as too old, which errs towards reporting a
  // problem.
  return (Igd.Class >> 8) == (kClassVga >> 8) ||
         LinuxAtLeast(Igd.KernelRelease, kLinuxOtherDisplay).value_or(false);
}

// The steps build on each other: legacy mode decides the machine, the machine and the release's
// table decide x-igd-gms, and Play needs all three. The texts come last because they read
// Judged.Plays.
ReleaseJudgement JudgeRelease(const IgdFacts &Igd, const ReleaseRules &Rules) {
  ReleaseJudgement Judged;
  qemurules::Assignment Vm;
  Vm.DeviceId = Igd.Device;
  Vm.ClassCode = Igd.Class;
  Vm.Ggc = Igd.Ggc;
  Vm.KernelExposesOpRegion = KernelExposesOpRegion(Igd);
  // Before 10.1 QEMU publishes the OpRegion outside legacy mode only when asked.
  Vm.OpRegionOption = Rules.OpRegion != qemurules::OpRegionRule::ByDefault;
  Judged.OpRegionOption = Vm.OpRegionOption;
  JudgeLegacy(Igd, Rules, Vm, Judged);
  // The pc machine is chosen only where legacy mode will be used; otherwise the judgement is for
  // UPT mode.
  Vm.PcMachine = Judged.LegacyPossible;
  const std::optional<int> Table = qemurules::Generation(Igd.Device, Rules);
  // The release must know the generation, since the GMS field of GGC is decoded by it. A device
  // missing from the table gets no x-igd-gms.
  if (Vm.PcMachine && Table && Rules.Stolen == qemurules::StolenRule::LegacyGttPlusOption) {
    // These releases publish the GTT's stolen size alone and clear the GMS field that the GOP
    // driver reads, unless x-igd-gms gives one.
    Vm.IgdGms = GmsForOldRelease(Igd, *Table);
    Judged.IgdGms = Vm.IgdGms;
    Judged.GmsWhy = "x-igd-gms=" + std::to_string(*Vm.IgdGms) + ": " + Qemu(Rules) +
                    " clears the graphics memory size (GMS) that the GOP driver reads and "
                    "counts only the GTT's stolen memory unless x-igd-gms sets it; " +
                    std::to_string(*Vm.IgdGms) + " x 32 MiB " +
                    (Igd.Ggc ? std::string("covers what the host's GGC gives the IGD")
                             : std::string("is 64 MiB, as the host's GGC could not be read"));
  }
  Judged.Plays = qemurules::Play(Vm, Rules);
  DescribeStolen(Igd, Rules, Judged);
  Judged.Problem = Problem(Igd, Rules, Judged);
  return Judged;
}

std::string FirstServing(const IgdFacts &Igd, const ReleaseRules &Rules) {
  // The first match is returned, so the answer is the earliest release only while the table lists
  // releases in ascending order.
  for (const ReleaseRules &Later : qemurules::Releases()) {
    // Each later release gets the full judgement, with its own mode and options, so it may serve
    // the IGD in another mode than Rules would.
    if (Later.Version <= Rules.Version || !JudgeRelease(Igd, Later).Problem.empty()) {
      continue;
    }
    // The first of each family that has it, in the order the families first come.
    std::vector<std::string> Families;
    std::vector<std::string> Names;
    for (const qemurules::Distribution &One : qemurules::Distributions()) {
      // A family is entered once, at its first distribution with a new enough QEMU, so later ones
      // of that family are not listed.
      if (One.Qemu >= Later.Version &&
          std::find(Families.begin(), Families.end(), One.Family) == Families.end()) {
        Families.emplace_back(One.Family);
        Names.push_back(std::string(One.Name) + " (" + One.Qemu.Text() + ")" +
                        (Families.back() == "Ubuntu" ? " and later" : ""));
      }
    }
    std::string Text = "QEMU " + Later.Version.Text() + " is the first release that serves it";
    // Distribution names are left out for an unreleased version, because its rules are not settled
    // yet.
    if (Later.Known == qemurules::Standing::Unreleased) {
      return Text + " (not released yet; its rules are inferred from the pulls merged for it, "
                    "unconfirmed)";
    }
    return Text + ": " + (Names.empty() ? std::string("upstream QEMU") : cli::Joined(Names, ", "));
  }
  return {};
}

} // namespace igdhost
