// SPDX-License-Identifier: BSD-2-Clause
// igd-host check and the dry run it prescribes, held to each other: where check says the QEMU
// release serves the IGD, the dry run of its step works (or ends in "OpRegion only" when check
// could not read the stolen size); where it does not, the dry run does not work either.
#pragma once

#include <string>
#include <vector>

// Runs igd-host check on the tree Root with the QEMU options Qemu, then its dry-run step on
// OpRegion (a file), and checks the outcomes agree.
void ExpectPrescribedDryRunAgrees(const std::string &Root, const std::vector<std::string> &Qemu,
                                  const std::string &OpRegion);
