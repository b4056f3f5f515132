// SPDX-License-Identifier: BSD-2-Clause
// EFI_PCI_IO_PROTOCOL: the firmware's view of one PCI function. Quorvel reads identification
// bytes and writes the IGD's memory registers through its configuration-space members; the
// test application plays every member for a graphics driver.
#pragma once

#include "Uefi/Uefi.h"

// Declares the table of function pointers that a driver finds under this GUID and calls through,
// so the order and size of the members are a binary contract with the firmware. Members typed VOID
// * only hold their slot; configuration access and GetLocation carry real signatures. The
// assertions at the end pin the layout.
inline constexpr EFI_GUID gEfiPciIoProtocolGuid = {
    0x4cf5b200, 0x68b8, 0x4ca5, {0x9e, 0xec, 0xb2, 0x3e, 0x3f, 0x50, 0x02, 0x9a}};

typedef UINT32 EFI_PCI_IO_PROTOCOL_WIDTH;
constexpr EFI_PCI_IO_PROTOCOL_WIDTH EfiPciIoWidthUint8 = 0;
constexpr EFI_PCI_IO_PROTOCOL_WIDTH EfiPciIoWidthUint16 = 1;
constexpr EFI_PCI_IO_PROTOCOL_WIDTH EfiPciIoWidthUint32 = 2;
constexpr EFI_PCI_IO_PROTOCOL_WIDTH EfiPciIoWidthUint64 = 3;
constexpr EFI_PCI_IO_PROTOCOL_WIDTH EfiPciIoWidthFillUint32 = 10;
// An exclusive upper bound, not a width that can be passed.
constexpr EFI_PCI_IO_PROTOCOL_WIDTH EfiPciIoWidthMaximum = 12;

// The bytes of one element of a configuration-space access, which takes elements of 1, 2 or 4
// bytes; 0 for any other width.
constexpr UINTN PciIoConfigElementBytes(EFI_PCI_IO_PROTOCOL_WIDTH Width) {
  switch (Width) {
  case EfiPciIoWidthUint8:
    return 1;
  case EfiPciIoWidthUint16:
    return 2;
  case EfiPciIoWidthUint32:
    return 4;
  // EfiPciIoWidthUint64 ends up here too, so a caller must check for 0 before using the result as
  // a size or divisor.
  default:
    return 0;
  }
}

typedef struct EFI_PCI_IO_PROTOCOL EFI_PCI_IO_PROTOCOL;

// Attributes: what a device decodes and may do, and the operations on them.
constexpr UINT64 EFI_PCI_IO_ATTRIBUTE_VGA_PALETTE_IO = 0x0004;
constexpr UINT64 EFI_PCI_IO_ATTRIBUTE_VGA_MEMORY = 0x0008;
constexpr UINT64 EFI_PCI_IO_ATTRIBUTE_VGA_IO = 0x0010;
constexpr UINT64 EFI_PCI_IO_ATTRIBUTE_IO = 0x0100;
constexpr UINT64 EFI_PCI_IO_ATTRIBUTE_MEMORY = 0x0200;
constexpr UINT64 EFI_PCI_IO_ATTRIBUTE_BUS_MASTER = 0x0400;

typedef UINT32 EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION;
constexpr EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION EfiPciIoAttributeOperationGet = 0;
constexpr EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION EfiPciIoAttributeOperationSet = 1;
constexpr EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION EfiPciIoAttributeOperationEnable = 2;
constexpr EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION EfiPciIoAttributeOperationDisable = 3;
constexpr EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION EfiPciIoAttributeOperationSupported = 4;

typedef UINT32 EFI_PCI_IO_PROTOCOL_OPERATION; // of Map: bus-master read, write, common buffer

// GetBarAttributes describes a BAR as an ACPI QWORD address space descriptor, then an end tag.
constexpr UINT8 ACPI_QWORD_ADDRESS_SPACE_DESCRIPTOR = 0x8A;
constexpr UINT8 ACPI_END_TAG_DESCRIPTOR = 0x79;
constexpr UINT8 ACPI_ADDRESS_SPACE_TYPE_MEM = 0;
constexpr UINT8 ACPI_ADDRESS_SPACE_TYPE_IO = 1;
constexpr UINT8 ACPI_SPECIFIC_FLAG_PREFETCHABLE = 0x06; // of a memory range: cacheable

struct EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR {
  UINT8 Desc;
  UINT16 Len; // the bytes after Len: 0x2B
  UINT8 ResType;
  UINT8 GenFlag;
  UINT8 SpecificFlag;
  UINT64 AddrSpaceGranularity; // 32 or 64: the BAR's width
  UINT64 AddrRangeMin;
  UINT64 AddrRangeMax;
  UINT64 AddrTranslationOffset;
  UINT64 AddrLen;
} __attribute__((packed));
static_assert(sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) == 0x2E);
static_assert(OFFSET_OF(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR, AddrRangeMin) == 0x0E);

struct EFI_ACPI_END_TAG_DESCRIPTOR {
  UINT8 Desc;
  UINT8 Checksum;
};
static_assert(sizeof(EFI_ACPI_END_TAG_DESCRIPTOR) == 2);

typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_POLL_IO_MEM)(EFI_PCI_IO_PROTOCOL *This,
                                                            EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                            UINT8 BarIndex, UINT64 Offset,
                                                            UINT64 Mask, UINT64 Value, UINT64 Delay,
                                                            UINT64 *Result);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_IO_MEM)(EFI_PCI_IO_PROTOCOL *This,
                                                       EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT8 BarIndex, UINT64 Offset, UINTN Count,
                                                       VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_CONFIG)(EFI_PCI_IO_PROTOCOL *This,
                                                       EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT32 Offset, UINTN Count, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_COPY_MEM)(EFI_PCI_IO_PROTOCOL *This,
                                                         EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                         UINT8 DestBarIndex, UINT64 DestOffset,
                                                         UINT8 SrcBarIndex, UINT64 SrcOffset,
                                                         UINTN Count);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_MAP)(EFI_PCI_IO_PROTOCOL *This,
                                                    EFI_PCI_IO_PROTOCOL_OPERATION Operation,
                                                    VOID *HostAddress, UINTN *NumberOfBytes,
                                                    EFI_PHYSICAL_ADDRESS *DeviceAddress,
                                                    VOID **Mapping);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_UNMAP)(EFI_PCI_IO_PROTOCOL *This, VOID *Mapping);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_ALLOCATE_BUFFER)(EFI_PCI_IO_PROTOCOL *This,
                                                                EFI_ALLOCATE_TYPE Type,
                                                                EFI_MEMORY_TYPE MemoryType,
                                                                UINTN Pages, VOID **HostAddress,
                                                                UINT64 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_FREE_BUFFER)(EFI_PCI_IO_PROTOCOL *This, UINTN Pages,
                                                            VOID *HostAddress);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_FLUSH)(EFI_PCI_IO_PROTOCOL *This);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_GET_LOCATION)(EFI_PCI_IO_PROTOCOL *This,
                                                             UINTN *SegmentNumber, UINTN *BusNumber,
                                                             UINTN *DeviceNumber,
                                                             UINTN *FunctionNumber);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_ATTRIBUTES)(
    EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION Operation, UINT64 Attributes,
    UINT64 *Result);
// Resources: ACPI address space descriptors closed by an end tag, in pool memory the caller
// frees.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_GET_BAR_ATTRIBUTES)(EFI_PCI_IO_PROTOCOL *This,
                                                                   UINT8 BarIndex, UINT64 *Supports,
                                                                   VOID **Resources);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_SET_BAR_ATTRIBUTES)(EFI_PCI_IO_PROTOCOL *This,
                                                                   UINT64 Attributes,
                                                                   UINT8 BarIndex, UINT64 *Offset,
                                                                   UINT64 *Length);

typedef struct {
  EFI_PCI_IO_PROTOCOL_IO_MEM Read;
  EFI_PCI_IO_PROTOCOL_IO_MEM Write;
} EFI_PCI_IO_PROTOCOL_ACCESS;

typedef struct {
  EFI_PCI_IO_PROTOCOL_CONFIG Read;
  EFI_PCI_IO_PROTOCOL_CONFIG Write;
} EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS;

struct EFI_PCI_IO_PROTOCOL {
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM PollMem;
  EFI_PCI_IO_PROTOCOL_POLL_IO_MEM PollIo;
  EFI_PCI_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
  EFI_PCI_IO_PROTOCOL_COPY_MEM CopyMem;
  EFI_PCI_IO_PROTOCOL_MAP Map;
  EFI_PCI_IO_PROTOCOL_UNMAP Unmap;
  EFI_PCI_IO_PROTOCOL_ALLOCATE_BUFFER AllocateBuffer;
  EFI_PCI_IO_PROTOCOL_FREE_BUFFER FreeBuffer;
  EFI_PCI_IO_PROTOCOL_FLUSH Flush;
  EFI_PCI_IO_PROTOCOL_GET_LOCATION GetLocation;
  EFI_PCI_IO_PROTOCOL_ATTRIBUTES Attributes;
  EFI_PCI_IO_PROTOCOL_GET_BAR_ATTRIBUTES GetBarAttributes;
  EFI_PCI_IO_PROTOCOL_SET_BAR_ATTRIBUTES SetBarAttributes;
  UINT64 RomSize;
  VOID *RomImage;
};

static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, Pci.Read) == 0x30);
static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, Pci.Write) == 0x38);
static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, Map) == 0x48);
static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, GetLocation) == 0x70);
static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, Attributes) == 0x78);
static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, GetBarAttributes) == 0x80);
static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, RomSize) == 0x90);
static_assert(sizeof(EFI_PCI_IO_PROTOCOL) == 0xA0);
