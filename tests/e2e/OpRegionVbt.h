// SPDX-License-Identifier: BSD-2-Clause
// The VBT inside the OpRegion file the VM was given, found as a graphics driver finds it (the
// raw VBT of a version 2.1 OpRegion, else mailbox 4's), and a copy held against it: the bytes
// the VBT's size field names, equal but for the checksum byte, which must make them sum to 0.
#pragma once

#include "Uefi/Uefi.h"
#include "VolumeFiles.h"

namespace e2e {

struct VBT_IN_FILE {
  const UINT8 *Bytes;
  UINT64 Size;       // the VBT's size field
  UINT16 BdbVersion; // 0 when the BDB header lies outside the VBT
  BOOLEAN Raw;       // the raw VBT, not mailbox 4's
};

// FALSE when the file holds no VBT that lies wholly inside it.
bool FindOpRegionVbt(const FILE_BYTES &OpRegion, VBT_IN_FILE *Vbt);

// The offset of the first byte of Copy that differs from the VBT, the checksum byte left out;
// Vbt.Size when none does.
UINT64 FirstVbtDifference(const VBT_IN_FILE &Vbt, const UINT8 *Copy);

// The 8-bit sum of Size bytes.
UINT8 ByteSum(const UINT8 *Bytes, UINT64 Size);

} // namespace e2e
