// SPDX-License-Identifier: BSD-2-Clause
// Where the firmware's memory map puts a range. A small allocation may fall inside a larger
// range of the same type that the firmware already had, so the question asked is whether
// every byte of the range lies in descriptors of one type, not whether a descriptor matches it.
#pragma once

#include "Uefi/Uefi.h"

namespace e2e {

constexpr EFI_MEMORY_TYPE MEMORY_TYPE_UNKNOWN = 0xFFFFFFFF;

// The type of every descriptor that covers [Start, Start + Length), or MEMORY_TYPE_UNKNOWN
// when part of it is not covered or the descriptors differ in type.
EFI_MEMORY_TYPE MemoryTypeOfRange(EFI_BOOT_SERVICES *BootServices, UINT64 Start, UINT64 Length);

// The start of Bytes of memory that lie within one descriptor of Type and overlap none of the
// AvoidCount ranges of Bytes each at Avoid; 0 when there is none. Tried at each descriptor's
// start and end.
UINT64 FindRangeOfType(EFI_BOOT_SERVICES *BootServices, EFI_MEMORY_TYPE Type, UINT64 Bytes,
                       const UINT64 *Avoid, UINTN AvoidCount);

const char *MemoryTypeName(EFI_MEMORY_TYPE Type);

// The pages of each memory type in the map; types from EfiMaxMemoryType on (the OEM's and the
// operating system's) count together in the last element.
constexpr UINTN PAGE_COUNT_TYPES = EfiMaxMemoryType + 1;
EFI_STATUS CountPagesByType(EFI_BOOT_SERVICES *BootServices, UINT64 (&Pages)[PAGE_COUNT_TYPES]);

} // namespace e2e
