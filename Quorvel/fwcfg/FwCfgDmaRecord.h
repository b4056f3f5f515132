// SPDX-License-Identifier: BSD-2-Clause
// The fw_cfg DMA access record as the device reads it from memory: every field big-endian.
#pragma once

#include "Uefi/Types.h"

typedef struct {
  UINT32 Control;
  UINT32 Length;
  UINT64 Address;
} FW_CFG_DMA_ACCESS;

static_assert(sizeof(FW_CFG_DMA_ACCESS) == 16);
static_assert(OFFSET_OF(FW_CFG_DMA_ACCESS, Control) == 0);
static_assert(OFFSET_OF(FW_CFG_DMA_ACCESS, Length) == 4);
static_assert(OFFSET_OF(FW_CFG_DMA_ACCESS, Address) == 8);

// Control bits. The device clears control when the transfer is done, or leaves the error bit
// set when it failed.
constexpr UINT32 FW_CFG_DMA_CTL_ERROR = 1u << 0;
constexpr UINT32 FW_CFG_DMA_CTL_READ = 1u << 1;
