// SPDX-License-Identifier: BSD-2-Clause
// The protocol's one real operation: a checked, checksum-repaired copy of the IGD's VBT.
#pragma once

#include "Uefi/Uefi.h"

EFI_STATUS EFIAPI GetVbtData(EFI_PHYSICAL_ADDRESS *VbtAddress, UINT32 *VbtSize);
