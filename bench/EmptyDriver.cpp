// SPDX-License-Identifier: BSD-2-Clause
// The yardstick for the images' size: a boot-service driver that does nothing, built with the
// same flags and the same platform layer as Quorvel and Vantrel.
#include "Uefi/Uefi.h"

extern "C" EFI_STATUS EFIAPI EmptyDriverEntry(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return EFI_SUCCESS;
}
