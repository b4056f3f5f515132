// SPDX-License-Identifier: BSD-2-Clause
// The platform configuration database protocol: platform values by token number. Only its
// 16-bit getter, the third entry of its table, is called; the entries after it are not declared.
#pragma once

#include "Uefi/Uefi.h"

inline constexpr EFI_GUID gPcdProtocolGuid = {
    0x11b34006, 0xd85b, 0x4d0a, {0xa2, 0x90, 0xd5, 0xa5, 0x71, 0x31, 0x0e, 0xf7}};

typedef UINT16(EFIAPI *PCD_PROTOCOL_GET16)(UINTN TokenNumber);

typedef struct {
  VOID *SetSku;
  VOID *Get8;
  PCD_PROTOCOL_GET16 Get16;
} PCD_PROTOCOL;

static_assert(OFFSET_OF(PCD_PROTOCOL, Get16) == 0x10);

// Token of the host bridge's PCI device id.
constexpr UINTN PCD_TOKEN_HOST_BRIDGE_DEVICE_ID = 14;
