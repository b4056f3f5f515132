// What the arrival handler places for a recognised device: the OpRegion copy with its ASLS
// write, the stolen memory with its BDSM write, and the report line of each step.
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

void ReportRecognised(const IGD_ARRIVAL &Device);
void InstallOpRegion(const IGD_ARRIVAL &Device);
void InstallStolenMemory(const IGD_ARRIVAL &Device);
