// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/OpRegionText.h"

#include "cli/Text.h"

namespace igdhost {

// Puts what is known of the host's OpRegion into words. DescribeOpRegion takes the first case that
// fits, from unreadable to a raw VBT, and uses the other two functions for the version and for
// i915's refusal.
std::string VersionText(uint16_t Version) {
  return std::to_string(Version >> 8) + "." + std::to_string(Version & 0xFF);
}

// False also covers an unknown VBT size, so it does not prove that i915 took the raw VBT.
bool I915RejectedRawVbt(const OpRegionAccess &OpRegion) {
  return OpRegion.NamesRawVbt() && OpRegion.I915VbtSize && *OpRegion.I915VbtSize != OpRegion.Rvds;
}

std::string DescribeOpRegion(const OpRegionAccess &OpRegion) {
  if (OpRegion.Source.empty()) {
    return "cannot be read now: " + OpRegion.Why;
  }
  // Returns before the header's fields are used; they are told only for debugfs.
  if (OpRegion.Source == "vfio") {
    return "readable through vfio (" + OpRegion.Where + ")";
  }
  // A version that is not known prints as 0.0.
  std::string Text = "readable through i915's debugfs (" + OpRegion.Where + "), version " +
                     VersionText(OpRegion.Version.value_or(0));
  if (!OpRegion.NamesRawVbt()) {
    return Text + ", no raw VBT: QEMU publishes its 8 KiB";
  }
  Text += ", raw VBT of " + cli::Hex(OpRegion.Rvds) +
          " bytes: QEMU publishes 8 KiB and the raw "
          "VBT (i915_opregion alone is cut)";
  if (I915RejectedRawVbt(OpRegion)) {
    Text += "; i915 did not take that raw VBT (i915_vbt holds " +
            cli::Counted(*OpRegion.I915VbtSize, "byte") +
            "), so only the vfio device gives its bytes";
  }
  return Text;
}

} // namespace igdhost
