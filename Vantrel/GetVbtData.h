// The protocol's one real operation: a checked, checksum-repaired copy of the IGD's VBT.
#pragma once

#include "Uefi/Uefi.h"

// The copy made by the last successful call, and the pages allocated for it; 0 when none.
extern EFI_PHYSICAL_ADDRESS mVbtCopy;
extern UINTN mVbtCopyPages;

EFI_STATUS EFIAPI GetVbtData(EFI_PHYSICAL_ADDRESS *VbtAddress, UINT32 *VbtSize);
