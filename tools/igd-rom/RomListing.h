// SPDX-License-Identifier: BSD-2-Clause
// The text of "igd-rom list": one line per image of a ROM, its problems and notes, and the
// ROM's verdict.
#pragma once

#include "rom/OptionRom.h"

#include <ostream>
#include <span>
#include <string>

namespace igdrom {

// "legacy", "efi", "open-firmware"..., or "unknown": the PCI data structure's code type.
std::string CodeTypeName(uint8_t Type);

void ShowListing(const std::string &Name, std::span<const uint8_t> Rom,
                 const rom::RomListing &Listing, std::ostream &Out);

} // namespace igdrom
