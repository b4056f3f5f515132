// SPDX-License-Identifier: BSD-2-Clause
// i915's debugfs directory of one device: /sys/kernel/debug/dri/N, where N is the DRM minor (or,
// on newer kernels, the PCI address). dri/0 is not always the IGD: the directory named by the
// address, or the one whose "name" file names it, is.
#pragma once

#include "igd-host/RootFiles.h"

#include <string>

namespace igdhost {

// What i915 writes to i915_opregion (the OpRegion's 8 KiB) and to i915_vbt (a VBT of at most
// the OpRegion's raw VBT), with room to spare.
constexpr FileLimit kI915OpRegionFile = {uint64_t{64} * 1024, "i915's OpRegion file"};
constexpr FileLimit kI915VbtFile = {uint64_t{1024} * 1024, "a VBT"};

struct I915Debugfs {
  std::string Dir; // "/sys/kernel/debug/dri/0"; empty when there is none to read
  std::string Why; // why there is none
};

I915Debugfs FindI915Debugfs(const RootFiles &Root, const std::string &Address);

} // namespace igdhost
