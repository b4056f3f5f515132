// SPDX-License-Identifier: BSD-2-Clause
// Byte order. fw_cfg keeps its selector keys, its directory fields and its DMA record
// big-endian; the processor, PCI configuration space, the OpRegion and the VBT, fw_cfg's files
// and PE images are little-endian. The readers and writers take numbers of 0 to 8 bytes from
// and into memory at any alignment, one byte at a time.
#pragma once

#include "Uefi/Types.h"

constexpr UINT16 SwapBytes16(UINT16 Value) {
  return static_cast<UINT16>((Value << 8) | (Value >> 8));
}

constexpr UINT32 SwapBytes32(UINT32 Value) {
  return (Value << 24) | ((Value << 8) & 0x00FF0000u) | ((Value >> 8) & 0x0000FF00u) |
         (Value >> 24);
}

constexpr UINT64 SwapBytes64(UINT64 Value) {
  return (static_cast<UINT64>(SwapBytes32(static_cast<UINT32>(Value))) << 32) |
         SwapBytes32(static_cast<UINT32>(Value >> 32));
}

constexpr UINT64 ReadLittleEndian(const UINT8 *Bytes, UINTN Count) {
  UINT64 Value = 0;
  for (UINTN Index = Count; Index != 0; Index--) {
    Value = (Value << 8) | Bytes[Index - 1];
  }
  return Value;
}

constexpr UINT64 ReadBigEndian(const UINT8 *Bytes, UINTN Count) {
  UINT64 Value = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Value = (Value << 8) | Bytes[Index];
  }
  return Value;
}

constexpr void WriteLittleEndian(UINT8 *Bytes, UINT64 Value, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    Bytes[Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

constexpr void WriteBigEndian(UINT8 *Bytes, UINT64 Value, UINTN Count) {
  for (UINTN Index = 0; Index < Count; Index++) {
    Bytes[Count - 1 - Index] = static_cast<UINT8>(Value >> (8 * Index));
  }
}

static_assert(SwapBytes16(0x0025) == 0x2500);
static_assert(SwapBytes32(0x00002000) == 0x00200000);
static_assert(SwapBytes64(0x0102030405060708ULL) == 0x0807060504030201ULL);
static_assert([] {
  UINT8 Bytes[3] = {};
  WriteBigEndian(Bytes, 0x010203, 3);
  return ReadBigEndian(Bytes, 3) == 0x010203 && ReadLittleEndian(Bytes, 3) == 0x030201;
}());
