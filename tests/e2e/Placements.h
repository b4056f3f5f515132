// SPDX-License-Identifier: BSD-2-Clause
// What Quorvel placed, as the played devices saw it: the addresses their ASLS and BDSM writes
// carried, with the sizes the VM was given. The Linux hand-over passes these on to the kernel.
#pragma once

#include "Expectations.h"
#include "PlayedPciDevice.h"

namespace e2e {

constexpr UINTN MAX_OPREGION_COPIES = 4;

struct PLACEMENTS {
  UINT64 OpRegionCopies[MAX_OPREGION_COPIES];
  UINTN OpRegionCopyCount;
  UINT64 OpRegionSize; // bytes of "etc/igd-opregion"; each copy fills whole pages
  UINT64 StolenBase;   // 0: no stolen memory was placed
  UINT64 StolenSize;   // bytes of "etc/igd-bdsm-size"'s value
};

// Adds the copy named by Device's ASLS write and the stolen memory named by its BDSM write
// (the 32-bit register at 0x5C, or the low half of the 64-bit one at 0xC0), where it got them.
void AddPlacementsOf(const PLAYED_PCI_DEVICE &Device, const EXPECTATIONS &Expected,
                     PLACEMENTS *Placed);

} // namespace e2e
