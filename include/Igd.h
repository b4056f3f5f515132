// SPDX-License-Identifier: BSD-2-Clause
// The Intel integrated graphics device as both drivers meet it: where it sits, how it is
// recognised, and the configuration registers that point it at its memory.
#pragma once

#include "Uefi/Types.h"

constexpr UINT16 IGD_VENDOR_ID_INTEL = 0x8086;
constexpr UINT8 IGD_CLASS_DISPLAY = 0x03;
constexpr UINT8 IGD_SUBCLASS_VGA = 0x00;
// An IGD that is not the host's primary display reports "other display controller".
constexpr UINT8 IGD_SUBCLASS_OTHER = 0x80;
constexpr UINT8 IGD_PROG_IF_VGA = 0x00;

constexpr UINTN IGD_BUS = 0;
constexpr UINTN IGD_DEVICE = 2;
constexpr UINTN IGD_FUNCTION = 0;

// PCI configuration offsets.
constexpr UINT32 PCI_VENDOR_ID_OFFSET = 0x00;
constexpr UINT32 PCI_PROG_IF_OFFSET = 0x09;
constexpr UINT32 IGD_ASLS_OFFSET = 0xFC; // OpRegion address, 32 bits
// What a configuration read returns where no device answers.
constexpr UINT32 IGD_NO_DEVICE_ASLS = 0xFFFFFFFF;
// Stolen-memory base: 32 bits up to generation 9; from generation 11 on 64 bits, the low half
// at 0xC0 and the high half at 0xC4.
constexpr UINT32 IGD_BDSM_OFFSET = 0x5C;
constexpr UINT32 IGD_BDSM64_OFFSET = 0xC0;

constexpr UINT64 IGD_OPREGION_ALIGNMENT_PAGES = 1;
constexpr UINT64 IGD_BDSM_ALIGNMENT_PAGES = 256; // 1 MiB

// Every page placed for the IGD lies at or below this address, so that it fits the 32-bit
// registers.
constexpr UINT64 IGD_MAX_ADDRESS = 0xFFFFFFFF;
