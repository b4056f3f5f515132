// SPDX-License-Identifier: BSD-2-Clause
// Page arithmetic. A byte count becomes pages by division plus one for a remainder; the
// familiar (Bytes + 4095) / 4096 wraps for counts near the top of the 64-bit range.
#pragma once

#include "Uefi/Types.h"

constexpr UINT64 EFI_PAGE_SIZE = 4096;
constexpr UINT64 EFI_PAGE_MASK = EFI_PAGE_SIZE - 1;

constexpr UINTN BytesToPages(UINT64 Bytes) {
  return Bytes / EFI_PAGE_SIZE + ((Bytes % EFI_PAGE_SIZE) != 0 ? 1 : 0);
}

constexpr UINT64 PagesToBytes(UINTN Pages) {
  return Pages * EFI_PAGE_SIZE;
}

static_assert(BytesToPages(0) == 0 && BytesToPages(1) == 1 && BytesToPages(4096) == 1);
static_assert(BytesToPages(8193) == 3);
static_assert(BytesToPages(0xFFFFFFFFFFFFFFFFULL) == 0x10000000000000ULL);
