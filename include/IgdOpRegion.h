// SPDX-License-Identifier: BSD-2-Clause
// Layout of the IGD OpRegion and of the VBT and BDB headers inside it, as far as the VBT is
// read out of it. All fields are little-endian; offsets count from the structure's first byte.
#pragma once

#include "Uefi/Types.h"

constexpr CHAR8 OPREGION_SIGNATURE[] = "IntelGraphicsMem";
constexpr UINTN OPREGION_SIGNATURE_SIZE = 16;
static_assert(sizeof(OPREGION_SIGNATURE) == OPREGION_SIGNATURE_SIZE + 1);

constexpr UINTN OPREGION_OVER_OFFSET = 0x14;  // UINT32 version: major 31..24, minor 23..16
constexpr UINTN OPREGION_RVDA_OFFSET = 0x3BA; // UINT64 raw VBT offset, not 8-byte aligned
constexpr UINTN OPREGION_RVDS_OFFSET = 0x3C2; // UINT32 raw VBT size
constexpr UINTN OPREGION_MAILBOX4_OFFSET = 0x400;
constexpr UINTN OPREGION_MAILBOX4_SIZE = 0x1800;
constexpr UINTN OPREGION_SIZE = 0x2000; // the classic 8 KiB OpRegion

constexpr UINTN VBT_SIZE_OFFSET = 0x18;       // UINT16
constexpr UINTN VBT_CHECKSUM_OFFSET = 0x1A;   // UINT8
constexpr UINTN VBT_BDB_OFFSET_OFFSET = 0x1C; // UINT32
constexpr UINTN BDB_VERSION_OFFSET = 0x10;    // UINT16
