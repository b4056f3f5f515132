// SPDX-License-Identifier: BSD-2-Clause
// The dry run's report: what the machine published, what Quorvel placed and wrote, Vantrel's
// serial lines and GetVbtData's answer, then the verdict.
#pragma once

#include "igd-dryrun/DryRun.h"
#include "igd-dryrun/PlayedRelease.h"
#include "igd-dryrun/Verdict.h"

#include <ostream>
#include <string>

namespace igddryrun {

struct ReportContext {
  std::string MachineName;  // "q35" or "pc"
  std::string OpRegionName; // the file, or "standard input"
  std::string ClassReading; // how --class was read, when it was given
  PlayedRelease Played;
};

void ShowSetup(const Setup &Machine, const ReportContext &Context, std::ostream &Out);
void ShowQuorvel(const Outcome &Result, std::ostream &Out);
void ShowVantrel(const Outcome &Result, std::ostream &Out);
void ShowVerdict(const Verdict &Said, std::ostream &Out);

} // namespace igddryrun
