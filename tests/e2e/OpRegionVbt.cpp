// SPDX-License-Identifier: BSD-2-Clause
#include "OpRegionVbt.h"

#include "ByteOrder.h"
#include "IgdOpRegion.h"

namespace e2e {
namespace {

// Tests Offset first so that FileSize - Offset can't wrap; Offset + Length could, with values
// taken from the file.
bool Holds(UINT64 FileSize, UINT64 Offset, UINT64 Length) {
  return Offset <= FileSize && Length <= FileSize - Offset;
}

// A field outside the file reads as 0, so a short file names no raw VBT and a missing size fails
// the check below.
UINT64 FieldAt(const FILE_BYTES &File, UINT64 Offset, UINTN Bytes) {
  return Holds(File.Size, Offset, Bytes) ? ReadLittleEndian(File.Bytes + Offset, Bytes) : 0;
}

} // namespace

bool FindOpRegionVbt(const FILE_BYTES &OpRegion, VBT_IN_FILE *Vbt) {
  UINT64 Over = FieldAt(OpRegion, OPREGION_OVER_OFFSET, 4);
  UINT64 Rvda = FieldAt(OpRegion, OPREGION_RVDA_OFFSET, 8);
  UINT64 Rvds = FieldAt(OpRegion, OPREGION_RVDS_OFFSET, 4);
  // The version is the upper half of the dword: 0x02010000 >> 16 is 0x0201, the first that counts
  // here.
  bool Raw = (Over >> 16) >= 0x0201 && Rvda != 0 && Rvds != 0;
  UINT64 Start = Raw ? Rvda : OPREGION_MAILBOX4_OFFSET;
  UINT64 Room = Raw ? Rvds : OPREGION_MAILBOX4_SIZE;
  UINT64 Size = FieldAt(OpRegion, Start + VBT_SIZE_OFFSET, 2);
  if (Size < VBT_CHECKSUM_OFFSET + 1 || Size > Room || !Holds(OpRegion.Size, Start, Size)) {
    return false;
  }
  // Points into the file's own buffer, so the result is good only as long as OpRegion.Bytes.
  const UINT8 *Bytes = OpRegion.Bytes + Start;
  UINT16 BdbVersion = 0;
  if (Size >= VBT_BDB_OFFSET_OFFSET + 4) {
    // The BDB offset counts from the VBT's start, not the file's.
    UINT64 At = ReadLittleEndian(Bytes + VBT_BDB_OFFSET_OFFSET, 4) + BDB_VERSION_OFFSET;
    BdbVersion = Holds(Size, At, 2) ? static_cast<UINT16>(ReadLittleEndian(Bytes + At, 2)) : 0;
  }
  *Vbt = {Bytes, Size, BdbVersion, Raw ? TRUE : FALSE};
  return true;
}

// Copy must have Vbt.Size readable bytes.
UINT64 FirstVbtDifference(const VBT_IN_FILE &Vbt, const UINT8 *Copy) {
  for (UINT64 Offset = 0; Offset < Vbt.Size; Offset++) {
    if (Offset != VBT_CHECKSUM_OFFSET && Copy[Offset] != Vbt.Bytes[Offset]) {
      return Offset;
    }
  }
  return Vbt.Size;
}

UINT8 ByteSum(const UINT8 *Bytes, UINT64 Size) {
  UINT8 Sum = 0;
  for (UINT64 Offset = 0; Offset < Size; Offset++) {
    Sum = static_cast<UINT8>(Sum + Bytes[Offset]);
  }
  return Sum;
}

} // namespace e2e
