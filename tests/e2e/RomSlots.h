// SPDX-License-Identifier: BSD-2-Clause
// The EFI images of a PCI expansion ROM, as firmware that starts them takes them: an image's
// bytes from its EFI image header offset to the end of its initialized part (the header's
// initialization size, in 512-byte units), padding included. Those are the bytes a firmware
// that checks option ROM signatures hashes, so they are the bytes whose signature must hold.
#pragma once

#include "Uefi/Uefi.h"

namespace e2e {

struct ROM_SLOT {
  UINTN ImageIndex;   // of the image in the ROM, legacy images counted
  UINT64 RomOffset;   // of the image's 0x55AA header
  const UINT8 *Bytes; // inside the ROM itself
  UINTN Size;
  UINT16 Compression; // 0: the bytes are the PE image
};

// Walks the ROM's chain of images from its first byte to the one flagged last, or to the first
// header that is malformed or runs past RomSize, and returns how many EFI slots it found (at
// most MaxSlots).
UINTN FindEfiRomSlots(const UINT8 *Rom, UINT64 RomSize, ROM_SLOT *Slots, UINTN MaxSlots);

} // namespace e2e
