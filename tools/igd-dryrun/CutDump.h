// SPDX-License-Identifier: BSD-2-Clause
// A dump cut at 8 KiB: i915's debugfs file i915_opregion holds the OpRegion's first 8 KiB only,
// so a dump made from it leaves out the raw VBT of an OpRegion that names one past them, while
// QEMU hands a VM the whole OpRegion, raw VBT included. Such a file shows nothing about the VM.
#pragma once

#include "igd-dryrun/Verdict.h"

#include <cstdint>
#include <optional>
#include <span>

namespace igddryrun {

// The verdict on a cut dump, or none for any other file.
std::optional<Verdict> JudgeCutDump(std::span<const uint8_t> OpRegion);

} // namespace igddryrun
