// fw_cfg keeps its directory fields and its DMA record big-endian; the processor is
// little-endian.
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

static_assert(SwapBytes16(0x0025) == 0x2500);
static_assert(SwapBytes32(0x00002000) == 0x00200000);
static_assert(SwapBytes64(0x0102030405060708ULL) == 0x0807060504030201ULL);
