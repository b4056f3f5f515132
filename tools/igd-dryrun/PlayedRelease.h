// SPDX-License-Identifier: BSD-2-Clause
// The QEMU release a dry run plays: what it publishes for the IGD and what it emulates, held
// against what the command line asked for, and said in the report's set-up lines.
#pragma once

#include "igd-dryrun/DryRun.h"

#include <string>

namespace igddryrun {

struct PlayedRelease {
  std::string Qemu;       // "QEMU: 10.1 (--qemu-version), UPT mode"
  std::string NoOpRegion; // why the release publishes no OpRegion; empty when it does
  std::string BdsmSize;   // "fw_cfg: etc/igd-bdsm-size, ..." or "fw_cfg: no etc/igd-bdsm-size ..."
};

// Leaves out or replaces a stolen size that the release would not publish, and says so.
PlayedRelease HoldToRelease(Setup &Machine, bool VersionGiven);

} // namespace igddryrun
