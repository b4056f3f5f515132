// SPDX-License-Identifier: BSD-2-Clause
// What one QEMU release makes of this host's IGD, in the mode igd-host's lines pass it through:
// the table of releases applied to the IGD's device ID, class, GGC register and the host's
// Linux, with the reasons in words.
#pragma once

#include "qemu-rules/QemuIgdRules.h"

#include <cstdint>
#include <optional>
#include <string>

namespace igdhost {

using QemuRelease = qemurules::Release;

constexpr uint32_t kClassVga = 0x030000;
constexpr uint32_t kClassOtherDisplay = 0x038000;

struct IgdFacts {
  uint16_t Device = 0;
  uint32_t Class = kClassVga;
  std::optional<uint16_t> Ggc;
  std::string GgcProblem;    // why Ggc could not be read
  std::string KernelRelease; // empty when unknown
};

// Whether the host's Linux hands QEMU the IGD's OpRegion region: always for a VGA controller,
// from Linux 6.15 on for another display class.
bool KernelExposesOpRegion(const IgdFacts &Igd);

struct ReleaseJudgement {
  qemurules::Plays Plays;         // what the release publishes and emulates in that mode
  std::optional<unsigned> IgdGms; // the x-igd-gms the lines carry
  bool OpRegionOption = false;    // the lines carry x-igd-opregion=on
  bool LegacyPossible = false;    // and the lines use it
  std::string Legacy;             // "possible: ..." or "not possible: ..."
  std::string Stolen;             // how the stolen size is published, or why not
  std::string StolenInputs;       // what the size was reckoned from, when it is known
  std::optional<uint64_t> StolenGtt; // the GTT's share of it, where the release counts one
  std::string GmsWhy;             // why the lines carry x-igd-gms
  std::string Problem;            // why the release does not serve the IGD; empty: it does
};

ReleaseJudgement JudgeRelease(const IgdFacts &Igd, const qemurules::ReleaseRules &Rules);

// The first release after Rules that serves the IGD, and where users get it; empty when none.
std::string FirstServing(const IgdFacts &Igd, const qemurules::ReleaseRules &Rules);

} // namespace igdhost
