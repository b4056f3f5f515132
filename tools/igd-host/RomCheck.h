// SPDX-License-Identifier: BSD-2-Clause
// igd-host check --rom FILE: the user's ROM against this host's IGD, read with the ROM reader
// that igd-rom uses. Its PCI data structures must name the IGD's vendor and device, Quorvel and
// Vantrel must come before the GOP driver, every image must be an x64 EFI image, and the file
// is what QEMU maps: its size rounded up to a power of two.
#pragma once

#include "igd-host/HostRecord.h"

#include <string>
#include <vector>

namespace igdhost {

// Reads File (a ROM made by igd-rom pack, or any other) for the IGD, or for no IGD at all.
RomCheck CheckRom(const std::string &File, const std::optional<PciFunction> &Igd);

} // namespace igdhost
