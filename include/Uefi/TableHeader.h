// SPDX-License-Identifier: BSD-2-Clause
// The header that begins every UEFI service table.
#pragma once

#include "Uefi/Types.h"

typedef struct {
  UINT64 Signature;
  UINT32 Revision;
  UINT32 HeaderSize;
  UINT32 CRC32;
  UINT32 Reserved;
} EFI_TABLE_HEADER;

static_assert(sizeof(EFI_TABLE_HEADER) == 24);
