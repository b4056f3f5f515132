// SPDX-License-Identifier: BSD-2-Clause
// The platform's IOMMU protocol. In an AMD SEV guest it is the only way to give a device memory
// it can reach: buffers are allocated from it and mapped through it, and data written by the
// device reaches a mapped buffer only when it is unmapped.
#pragma once

#include "Uefi/Uefi.h"

inline constexpr EFI_GUID gIoMmuProtocolGuid = {
    0x4e939de9, 0xd948, 0x4b0f, {0x88, 0xed, 0xe6, 0xe1, 0xce, 0x51, 0x7c, 0x1e}};

// Operation codes as numbered by the PCI Root Bridge I/O protocol.
typedef UINT32 IOMMU_OPERATION;
constexpr IOMMU_OPERATION EfiPciOperationBusMasterRead = 0;
constexpr IOMMU_OPERATION EfiPciOperationBusMasterWrite = 1;
constexpr IOMMU_OPERATION EfiPciOperationBusMasterCommonBuffer = 2;
constexpr IOMMU_OPERATION EfiPciOperationBusMasterRead64 = 3;
constexpr IOMMU_OPERATION EfiPciOperationBusMasterWrite64 = 4;
constexpr IOMMU_OPERATION EfiPciOperationBusMasterCommonBuffer64 = 5;

constexpr UINT64 EFI_PCI_IO_ATTRIBUTE_DUAL_ADDRESS_CYCLE = 0x8000;

typedef struct IOMMU_PROTOCOL IOMMU_PROTOCOL;

typedef EFI_STATUS(EFIAPI *IOMMU_MAP)(IOMMU_PROTOCOL *This, IOMMU_OPERATION Operation,
                                      VOID *HostAddress, UINTN *NumberOfBytes,
                                      EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **Mapping);
typedef EFI_STATUS(EFIAPI *IOMMU_UNMAP)(IOMMU_PROTOCOL *This, VOID *Mapping);
typedef EFI_STATUS(EFIAPI *IOMMU_ALLOCATE_BUFFER)(IOMMU_PROTOCOL *This, EFI_ALLOCATE_TYPE Type,
                                                  EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                                  VOID **HostAddress, UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *IOMMU_FREE_BUFFER)(IOMMU_PROTOCOL *This, UINTN Pages, VOID *HostAddress);

struct IOMMU_PROTOCOL {
  UINT64 Revision;
  VOID *SetAttribute;
  IOMMU_MAP Map;
  IOMMU_UNMAP Unmap;
  IOMMU_ALLOCATE_BUFFER AllocateBuffer;
  IOMMU_FREE_BUFFER FreeBuffer;
};

static_assert(OFFSET_OF(IOMMU_PROTOCOL, Map) == 0x10);
static_assert(OFFSET_OF(IOMMU_PROTOCOL, FreeBuffer) == 0x28);
static_assert(sizeof(IOMMU_PROTOCOL) == 0x30);
