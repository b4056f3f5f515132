// SPDX-License-Identifier: BSD-2-Clause
// The IGD arrival handler and its page allocator.
#pragma once

#include "Uefi/Uefi.h"

extern "C" EFI_STATUS EFIAPI QuorvelEntryPoint(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable);

VOID EFIAPI OnPciIoArrival(EFI_EVENT Event, VOID *Context);

// NumberOfPages pages of MemoryType, all at or below 4 GiB, starting at a multiple of
// AlignmentInPages pages (a power of two). Address is written only on success.
EFI_STATUS AllocateAligned32BitPages(EFI_MEMORY_TYPE MemoryType, UINTN NumberOfPages,
                                     UINTN AlignmentInPages, EFI_PHYSICAL_ADDRESS *Address);
