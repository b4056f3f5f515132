// SPDX-License-Identifier: BSD-2-Clause
#include "igd-dryrun/PlayedRelease.h"

#include "cli/Text.h"

namespace igddryrun {
namespace {

using cli::Hex;

std::string Mode(const qemurules::Plays &Qemu, const Setup &Machine) {
  // TakesIgd is tested first: for an IGD that the release does not take, neither mode applies.
  if (!Qemu.TakesIgd) {
    return "it sets up no IGD of class " + Hex(Machine.IgdClassCode, 6);
  }
  return Qemu.Legacy ? "legacy mode" : "UPT mode";
}

// Why no "etc/igd-bdsm-size" is published, where none is.
std::string NoStolenSize(const qemurules::Plays &Qemu, const std::string &Release) {
  // The last return is reached only when the release would publish a size and the command line
  // gave none.
  if (!Qemu.TakesIgd) {
    return Release + " publishes nothing for this IGD";
  }
  if (!Qemu.StolenPublished) {
    return Release + " publishes it in legacy mode only; QEMU 10.0 and later in UPT mode too";
  }
  return Release + " publishes one: --bdsm-size gives its size, which igd-host check tells";
}

} // namespace

PlayedRelease HoldToRelease(Setup &Machine, bool VersionGiven) {
  PlayedRelease Played;
  // Qemu is worked out before BdsmSize is changed below. Machine.Qemu must be set, as it is
  // dereferenced without a test.
  const qemurules::Plays Qemu = QemuPlays(Machine);
  const std::string Release = "QEMU " + Machine.Qemu->Version.Text();
  Played.Qemu = "QEMU: " + Machine.Qemu->Version.Text() +
                (VersionGiven ? " (--qemu-version)" : " (the newest known)") + ", " +
                Mode(Qemu, Machine);
  std::string Left;
  if (Machine.BdsmSize && (!Qemu.TakesIgd || !Qemu.StolenPublished)) {
    Left = " (--bdsm-size left out)";
    Machine.BdsmSize.reset();
  } else if (Qemu.StolenPublished && !Qemu.Generation && Machine.BdsmSize != uint64_t{0}) {
    // A size of 0 for a generation the release does not know, whatever the host has.
    Left = Machine.BdsmSize ? " (not --bdsm-size)" : "";
    // An empty optional compares unequal to 0, so this branch is taken with no --bdsm-size as well
    // as with a nonzero one. A given 0 stays and gets no note.
    Machine.BdsmSize = 0;
  }
  if (!Qemu.OpRegionPublished) {
    Played.NoOpRegion = Release + " publishes none for " +
                        (Qemu.TakesIgd ? "a generation it does not know" : "this IGD");
  }
  // BdsmSize is final here, so the line tells what the run will use. With --bdsm-size 67108864 and
  // an unknown generation, it reports 0 and ends in "(not --bdsm-size)".
  if (Machine.BdsmSize) {
    Played.BdsmSize =
        "fw_cfg: etc/igd-bdsm-size, " + Hex(*Machine.BdsmSize) + " (" +
        cli::Counted(*Machine.BdsmSize, "byte") + ")" +
        (*Machine.BdsmSize == 0 && !Qemu.Generation
             ? ", as " + Release + " publishes for a generation it does not know" + Left
             : "");
  } else {
    Played.BdsmSize = "fw_cfg: no etc/igd-bdsm-size (" + NoStolenSize(Qemu, Release) + ")" + Left;
  }
  return Played;
}

} // namespace igddryrun
