// SPDX-License-Identifier: BSD-2-Clause
// The made-up hosts of igd-host's tests: an IGD of a given ID and driver, and the i915 debugfs
// files of OpRegions with and without a raw VBT.
#pragma once

#include "fixtures/HostTree.h"
#include "fixtures/OpRegionBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hosts {

using Bytes = std::vector<uint8_t>;

// What i915's debugfs gives for an OpRegion: its first 8 KiB, and the VBT i915 uses.
struct I915Files {
  Bytes OpRegion;
  Bytes Vbt;
};

constexpr uint32_t kRawVbtSize = 0x1800;

// Version 2.1 with a raw VBT right after the 8 KiB, which i915 took.
I915Files RawVbt2_1();
// Version 2.0, whose RVDA is the raw VBT's physical address on the host, which i915 took.
I915Files RawVbt2_0();
// Version 2.1 with the VBT in mailbox 4 only.
I915Files Mailbox2_1();
// Version 2.1 naming a raw VBT that i915 turned down: i915_vbt holds mailbox 4's VBT instead.
I915Files RejectedRawVbt();

// The IGD at 0000:00:02.0 with Device and Driver, alone in IOMMU group 1, QEMU 10.1 on PATH.
fixtures::HostSpec Igd(uint16_t Device, const std::string &Driver = "i915");
fixtures::HostSpec WithFiles(fixtures::HostSpec Spec, const I915Files &Files);

} // namespace hosts
