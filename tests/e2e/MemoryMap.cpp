// SPDX-License-Identifier: BSD-2-Clause
#include "MemoryMap.h"

#include "Pages.h"

namespace e2e {
namespace {

// Reads a copy of the firmware's memory map and answers questions about it: which type covers a
// range, where a range of a type can be found, and how many pages each type has. Each query takes
// its own copy through ReadMemoryMap and frees it before returning, so an allocation made between
// two queries shows up in the second. After a successful read the caller owns Buffer; after a
// failed one there is nothing to free.
struct MEMORY_MAP {
  UINT8 *Buffer;
  UINTN Size;
  UINTN DescriptorSize;
};

// The map grows by the pool allocation that holds it, so room for a few more descriptors is
// asked for than the first call reports.
EFI_STATUS ReadMemoryMap(EFI_BOOT_SERVICES *BootServices, MEMORY_MAP *Map) {
  UINTN Size = 0;
  UINTN Key = 0;
  UINTN DescriptorSize = 0;
  UINT32 Version = 0;
  EFI_STATUS Status = BootServices->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version);
  // A null buffer of size 0 is expected to give EFI_BUFFER_TOO_SMALL, with Size and DescriptorSize
  // filled in. An unexpected success becomes an error, since Map would otherwise be left unset.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EfiError(Status) ? Status : EFI_DEVICE_ERROR;
  }
  Size += 8 * DescriptorSize;
  VOID *Buffer = nullptr;
  Status = BootServices->AllocatePool(EfiLoaderData, Size, &Buffer);
  if (EfiError(Status)) {
    return Status;
  }
  // Size goes in as the capacity and comes back as the bytes filled in, so the spare room never
  // counts as descriptors.
  Status = BootServices->GetMemoryMap(&Size, static_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer), &Key,
                                      &DescriptorSize, &Version);
  // Smaller descriptors would be read past their end, and a size of 0 would divide by zero in
  // DescriptorCount.
  if (EfiError(Status) || DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) {
    BootServices->FreePool(Buffer);
    return EfiError(Status) ? Status : EFI_DEVICE_ERROR;
  }
  *Map = {static_cast<UINT8 *>(Buffer), Size, DescriptorSize};
  return EFI_SUCCESS;
}

UINTN DescriptorCount(const MEMORY_MAP &Map) {
  return Map.Size / Map.DescriptorSize;
}

// Steps by the firmware's descriptor size, which may be larger than the record this side knows.
const EFI_MEMORY_DESCRIPTOR *NthDescriptor(const MEMORY_MAP &Map, UINTN Index) {
  return reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(Map.Buffer + Index * Map.DescriptorSize);
}

// The descriptor that holds Address.
const EFI_MEMORY_DESCRIPTOR *DescriptorAt(const MEMORY_MAP &Map, UINT64 Address) {
  for (UINTN Index = 0; Index < DescriptorCount(Map); Index++) {
    const EFI_MEMORY_DESCRIPTOR *Descriptor = NthDescriptor(Map, Index);
    UINT64 Length = PagesToBytes(Descriptor->NumberOfPages);
    // The first test keeps the subtraction from wrapping, and subtracting avoids the overflow that
    // PhysicalStart + Length could have.
    if (Address >= Descriptor->PhysicalStart && Address - Descriptor->PhysicalStart < Length) {
      return Descriptor;
    }
  }
  return nullptr;
}

bool OverlapsAny(UINT64 Start, UINT64 Bytes, const UINT64 *Avoid, UINTN AvoidCount) {
  for (UINTN Index = 0; Index < AvoidCount; Index++) {
    // Both ranges are half-open: with Bytes 0x2000, a Start of 0x1000 overlaps an Avoid of 0x2000
    // but only touches one of 0x3000.
    if (Start < Avoid[Index] + Bytes && Avoid[Index] < Start + Bytes) {
      return true;
    }
  }
  return false;
}

} // namespace

EFI_MEMORY_TYPE MemoryTypeOfRange(EFI_BOOT_SERVICES *BootServices, UINT64 Start, UINT64 Length) {
  MEMORY_MAP Map;
  if (Length == 0 || EfiError(ReadMemoryMap(BootServices, &Map))) {
    return MEMORY_TYPE_UNKNOWN;
  }
  EFI_MEMORY_TYPE Type = MEMORY_TYPE_UNKNOWN;
  UINT64 Cursor = Start;
  UINT64 End = Start + Length;
  // Each step jumps to the end of the descriptor that holds Cursor, so the map need not be sorted.
  // For 0x1000 bytes at 0x1800 over descriptors 0x1000-0x2000 and 0x2000-0x3000, Cursor goes
  // 0x1800, 0x2000, 0x3000, and the two types must match.
  while (Cursor < End) {
    const EFI_MEMORY_DESCRIPTOR *Descriptor = DescriptorAt(Map, Cursor);
    if (Descriptor == nullptr || (Cursor != Start && Descriptor->Type != Type)) {
      Type = MEMORY_TYPE_UNKNOWN;
      break;
    }
    Type = Descriptor->Type;
    Cursor = Descriptor->PhysicalStart + PagesToBytes(Descriptor->NumberOfPages);
  }
  BootServices->FreePool(Map.Buffer);
  return Type;
}

UINT64 FindRangeOfType(EFI_BOOT_SERVICES *BootServices, EFI_MEMORY_TYPE Type, UINT64 Bytes,
                       const UINT64 *Avoid, UINTN AvoidCount) {
  MEMORY_MAP Map;
  if (Bytes == 0 || EfiError(ReadMemoryMap(BootServices, &Map))) {
    return 0;
  }
  UINT64 Found = 0;
  for (UINTN Index = 0; Found == 0 && Index < DescriptorCount(Map); Index++) {
    const EFI_MEMORY_DESCRIPTOR *Descriptor = NthDescriptor(Map, Index);
    UINT64 Length = PagesToBytes(Descriptor->NumberOfPages);
    // The length test also keeps Length - Bytes below from wrapping.
    if (Descriptor->Type != Type || Length < Bytes) {
      continue;
    }
    const UINT64 Candidates[] = {Descriptor->PhysicalStart,
                                 Descriptor->PhysicalStart + Length - Bytes};
    for (UINT64 Candidate : Candidates) {
      // The first fit wins; as 0 means none, a fit at address 0 does not end the search.
      if (Found == 0 && !OverlapsAny(Candidate, Bytes, Avoid, AvoidCount)) {
        Found = Candidate;
      }
    }
  }
  BootServices->FreePool(Map.Buffer);
  return Found;
}

EFI_STATUS CountPagesByType(EFI_BOOT_SERVICES *BootServices, UINT64 (&Pages)[PAGE_COUNT_TYPES]) {
  MEMORY_MAP Map;
  EFI_STATUS Status = ReadMemoryMap(BootServices, &Map);
  if (EfiError(Status)) {
    return Status;
  }
  // Cleared only after the map was read, so a failure leaves Pages as it was.
  for (UINT64 &Count : Pages) {
    Count = 0;
  }
  for (UINTN Index = 0; Index < DescriptorCount(Map); Index++) {
    const EFI_MEMORY_DESCRIPTOR *Descriptor = NthDescriptor(Map, Index);
    UINTN Type = Descriptor->Type < EfiMaxMemoryType ? Descriptor->Type : EfiMaxMemoryType;
    Pages[Type] += Descriptor->NumberOfPages;
  }
  BootServices->FreePool(Map.Buffer);
  return EFI_SUCCESS;
}

const char *MemoryTypeName(EFI_MEMORY_TYPE Type) {
  switch (Type) {
  case EfiReservedMemoryType:
    return "reserved memory (EfiReservedMemoryType)";
  case EfiLoaderData:
    return "loader data";
  case EfiBootServicesData:
    return "boot-services data";
  case EfiConventionalMemory:
    return "free memory";
  case EfiACPIReclaimMemory:
    return "ACPI reclaim memory";
  case EfiACPIMemoryNVS:
    return "ACPI NVS memory (EfiACPIMemoryNVS)";
  case MEMORY_TYPE_UNKNOWN:
    return "no single memory type";
  default:
    return "another memory type";
  }
}

} // namespace e2e
