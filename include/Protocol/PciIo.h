// SPDX-License-Identifier: BSD-2-Clause
// EFI_PCI_IO_PROTOCOL: the firmware's view of one PCI function. Quorvel reads identification
// bytes and writes the IGD's memory registers through its configuration-space members.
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

// Offset is in bytes but Count is in elements: EfiPciIoWidthUint32 with a Count of 2 moves 8
// bytes.
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_CONFIG)(EFI_PCI_IO_PROTOCOL *This,
                                                       EFI_PCI_IO_PROTOCOL_WIDTH Width,
                                                       UINT32 Offset, UINTN Count, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_PCI_IO_PROTOCOL_GET_LOCATION)(EFI_PCI_IO_PROTOCOL *This,
                                                             UINTN *SegmentNumber, UINTN *BusNumber,
                                                             UINTN *DeviceNumber,
                                                             UINTN *FunctionNumber);

typedef struct {
  VOID *Read;
  VOID *Write;
} EFI_PCI_IO_PROTOCOL_ACCESS;

typedef struct {
  EFI_PCI_IO_PROTOCOL_CONFIG Read;
  EFI_PCI_IO_PROTOCOL_CONFIG Write;
} EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS;

struct EFI_PCI_IO_PROTOCOL {
  VOID *PollMem;
  VOID *PollIo;
  EFI_PCI_IO_PROTOCOL_ACCESS Mem;
  EFI_PCI_IO_PROTOCOL_ACCESS Io;
  EFI_PCI_IO_PROTOCOL_CONFIG_ACCESS Pci;
  VOID *CopyMem;
  VOID *Map;
  VOID *Unmap;
  VOID *AllocateBuffer;
  VOID *FreeBuffer;
  VOID *Flush;
  EFI_PCI_IO_PROTOCOL_GET_LOCATION GetLocation;
  VOID *Attributes;
  VOID *GetBarAttributes;
  VOID *SetBarAttributes;
  UINT64 RomSize;
  VOID *RomImage;
};

// Two poll pointers (0x10) and the Mem and Io pairs (0x10 each) precede Pci: 0x30.
static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, Pci.Read) == 0x30);
static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, Pci.Write) == 0x38);
// Pci ends at 0x40, and six pointers of 8 bytes follow it: 0x70.
static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, GetLocation) == 0x70);
static_assert(OFFSET_OF(EFI_PCI_IO_PROTOCOL, RomSize) == 0x90);
static_assert(sizeof(EFI_PCI_IO_PROTOCOL) == 0xA0);
