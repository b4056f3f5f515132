// SPDX-License-Identifier: BSD-2-Clause
// Which configuration register takes an IGD's stolen-memory base.
#pragma once

#include "Uefi/Types.h"

// IGD_BDSM_OFFSET (32 bits) for the device IDs of generations 6 to 9, IGD_BDSM64_OFFSET (64 bits)
// for every other Intel display device.
UINT32 BdsmRegisterOf(UINT16 DeviceId);
