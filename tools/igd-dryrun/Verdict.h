// SPDX-License-Identifier: BSD-2-Clause
// The dry run's verdict: from what the drivers did, in plain words, what a graphics output
// driver would receive, where the OpRegion copy and the stolen memory went, and whether all of
// it would work.
#pragma once

#include "igd-dryrun/DryRun.h"

#include <string>
#include <vector>

namespace igddryrun {

struct Verdict {
  std::vector<std::string> Lines; // one sentence each
  bool Works = false;             // a usable VBT, and every placement that was asked for made
  bool OpRegionOnly = false;      // and no stolen memory placed, which a GOP driver needs
};

Verdict Judge(const Setup &Machine, const Outcome &Result);

} // namespace igddryrun
