// SPDX-License-Identifier: BSD-2-Clause
// igd-rom try: boots the user's ROM with the host's QEMU and OVMF in a VM without the IGD, on
// an IGD that the test application plays with the user's device id and OpRegion, and reports
// what the ROM's images did and how far a graphics driver got.
#pragma once

#include "cli/CommandLine.h"
#include "igd-rom/TryReport.h"
#include "rom/OptionRom.h"

#include <ostream>

namespace igdrom {

inline constexpr cli::Option kTryOptions[] = {
    {"--opregion"}, {"--device"}, {"--timeout"}, {"--work"}};

// The ROM's EFI images as the report names them, each known by its section table's
// fingerprint, of the decoded image where the ROM holds it compressed.
std::vector<TrySlot> TrySlotsOf(const std::vector<uint8_t> &Rom, const rom::RomListing &Listing);

// 0 when the VM ran to its end and the report says how far the drivers got; 1 when an input
// cannot be read, the machine's parts are missing or the VM did not finish; 2 for a wrong line.
int TryRom(const cli::Arguments &Line, const cli::ToolUsage &Tool, std::ostream &Out,
           std::ostream &Err);

} // namespace igdrom
