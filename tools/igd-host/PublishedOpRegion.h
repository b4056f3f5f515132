// SPDX-License-Identifier: BSD-2-Clause
// The OpRegion as Linux's vfio exposes it to QEMU, which publishes it whole as
// "etc/igd-opregion", made from what i915's debugfs gives: i915_opregion (the OpRegion's first
// 8 KiB) and i915_vbt (the VBT i915 uses).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace igdhost {

struct PublishedOpRegion {
  std::vector<uint8_t> Bytes;
  std::string Error;                 // why there is none
  std::vector<std::string> Warnings; // where the bytes may differ from what QEMU publishes
};

// vfio exposes the 8 KiB, then, for version 2.0 and later with RVDA and RVDS both non-zero,
// RVDS bytes of raw VBT; its reads give version 2.0 as 2.1 when there is a raw VBT, and RVDA as
// 0x2000, or 0 without a raw VBT. I915Vbt is consulted only for a raw VBT.
PublishedOpRegion FromI915Debugfs(std::span<const uint8_t> I915OpRegion,
                                  std::span<const uint8_t> I915Vbt);

// "OpRegion 2.1 (8 KiB) and a raw VBT of 0x1800 bytes": what a file of the published form holds.
std::string DescribePublished(std::span<const uint8_t> Bytes);

} // namespace igdhost
