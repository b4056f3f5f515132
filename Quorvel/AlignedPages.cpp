// SPDX-License-Identifier: BSD-2-Clause
#include "Igd.h"
#include "Pages.h"
#include "Quorvel.h"
#include "QuorvelGlobals.h"

// Firmware offers no aligned allocation: take AlignmentInPages - 1 pages more than needed, so
// that an aligned run of NumberOfPages lies inside wherever the block lands, and give the
// pages before and after that run back.
EFI_STATUS AllocateAligned32BitPages(EFI_MEMORY_TYPE MemoryType, UINTN NumberOfPages,
                                     UINTN AlignmentInPages, EFI_PHYSICAL_ADDRESS *Address) {
  EFI_PHYSICAL_ADDRESS Memory = IGD_MAX_ADDRESS;
  EFI_STATUS Status = gBS->AllocatePages(AllocateMaxAddress, MemoryType,
                                         NumberOfPages + AlignmentInPages - 1, &Memory);
  if (EfiError(Status)) {
    return Status;
  }
  UINT64 AlignBytes = PagesToBytes(AlignmentInPages);
  UINT64 HeadBytes = (AlignBytes - Memory) & (AlignBytes - 1);
  UINTN HeadPages = BytesToPages(HeadBytes);
  EFI_PHYSICAL_ADDRESS AlignedStart = Memory + HeadBytes;
  UINTN TailPages = AlignmentInPages - 1 - HeadPages;
  // Nothing depends on these pages coming back; their statuses are not needed.
  if (HeadPages != 0) {
    gBS->FreePages(Memory, HeadPages);
  }
  if (TailPages != 0) {
    gBS->FreePages(AlignedStart + PagesToBytes(NumberOfPages), TailPages);
  }
  *Address = AlignedStart;
  return EFI_SUCCESS;
}
