// SPDX-License-Identifier: BSD-2-Clause
// What the arrival handler places for a recognised device: the OpRegion copy with its ASLS
// write and the stolen memory with its BDSM write.
#pragma once

#include "Protocol/PciIo.h"

struct PCI_IDENTITY {
  UINT16 VendorId;
  UINT16 DeviceId;
  UINT8 ProgIf;
  UINT8 SubClass;
  UINT8 BaseClass;
};

struct PCI_LOCATION {
  UINTN Segment;
  UINTN Bus;
  UINTN Device;
  UINTN Function;
};

// The recognised instance being handled.
struct IGD_ARRIVAL {
  EFI_PCI_IO_PROTOCOL *PciIo;
  PCI_IDENTITY Id;
  PCI_LOCATION Location;
};

// One step's memory and the register that is pointed at it.
struct PLACEMENT {
  const CHAR8 *What; // the memory's name in the report
  EFI_MEMORY_TYPE MemoryType;
  UINT64 Bytes;
  UINTN AlignmentPages;
  const CHAR8 *Register; // the register's name in the report
  UINT32 Offset;
  UINTN Halves; // 32-bit halves of the register: 1 or 2
};

void InstallOpRegion(const IGD_ARRIVAL &Device);
void InstallStolenMemory(const IGD_ARRIVAL &Device);
