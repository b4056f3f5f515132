// SPDX-License-Identifier: BSD-2-Clause
#include "BdsmRegister.h"

#include "Igd.h"

namespace {

// The facts come from QEMU's rules for telling an assigned IGD's generation from its device ID,
// which decide the register QEMU emulates: the 32-bit BDSM at 0x5C for generations 6 to 9, the
// 64-bit one at 0xC0 from generation 11 on (there is no generation 10), and never 0x5C there.
// For a device it does not know, QEMU publishes a stolen-memory size of 0.
//
// This list of older devices is complete and stays as it is: every device made since takes the
// 64-bit register, so the rule holds for IDs that QEMU learns later.

// Broxton and Gemini Lake (0x0A84, 0x1A84, 0x1A85, 0x5A84, 0x5A85), generation 9, checked first:
// their high bytes alone would not say so.
constexpr UINT16 BROXTON_ID_MASK = 0x0FFE;
constexpr UINT16 BROXTON_ID = 0x0A84;

constexpr UINT16 FAMILY_MASK = 0xFF00;
constexpr UINT16 LEGACY_FAMILIES[] = {
    0x0100,                                 // generation 6
    0x0400, 0x0A00, 0x0C00, 0x0D00, 0x0F00, // generation 7
    0x1600, 0x2200,                         // generation 8
    0x1900, 0x3100, 0x5900, 0x3E00, 0x9B00, // generation 9
};

BOOLEAN HasLegacyBdsm(UINT16 DeviceId) {
  if ((DeviceId & BROXTON_ID_MASK) == BROXTON_ID) {
    return TRUE;
  }
  for (UINT16 Family : LEGACY_FAMILIES) {
    if ((DeviceId & FAMILY_MASK) == Family) {
      return TRUE;
    }
  }
  return FALSE;
}

} // namespace

UINT32 BdsmRegisterOf(UINT16 DeviceId) {
  return HasLegacyBdsm(DeviceId) ? IGD_BDSM_OFFSET : IGD_BDSM64_OFFSET;
}
