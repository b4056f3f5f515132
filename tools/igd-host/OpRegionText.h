// SPDX-License-Identifier: BSD-2-Clause
// How the report says the host's OpRegion can be read, and what i915 told of it.
#pragma once

#include "igd-host/HostRecord.h"

#include <string>

namespace igdhost {

// "2.1", from the version's high and low byte.
std::string VersionText(uint16_t Version);

// One line: where the OpRegion can be read from, or why not, and what its header names.
std::string DescribeOpRegion(const OpRegionAccess &OpRegion);

// True when i915 handed out another VBT than the raw VBT the OpRegion names: its size differs
// from RVDS.
bool I915RejectedRawVbt(const OpRegionAccess &OpRegion);

} // namespace igdhost
