// SPDX-License-Identifier: BSD-2-Clause
// What Quorvel must do to PCI I/O instances that appear after it started: the application
// installs devices of its own and inspects every configuration write and the memory that the
// written addresses point at.
#pragma once

#include "Expectations.h"
#include "Placements.h"
#include "Report.h"

namespace e2e {

// QuorvelRunning: its entry succeeded, so it must react; otherwise no device may see a write.
// What the recognised devices were given is added to Placed; PlayedIgd is set to the played
// IGD once it is set up, and stays null when the devices' memory cannot be had.
void CheckQuorvelReactions(EFI_BOOT_SERVICES *BootServices, const EXPECTATIONS &Expected,
                           bool QuorvelRunning, Report &Results, PLACEMENTS *Placed,
                           PLAYED_PCI_DEVICE **PlayedIgd);

} // namespace e2e
