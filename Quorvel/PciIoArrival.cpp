// SPDX-License-Identifier: BSD-2-Clause
#include "Igd.h"
#include "Placement.h"
#include "Protocol/PciIo.h"
#include "Quorvel.h"
#include "QuorvelGlobals.h"
#include "QuorvelReport.h"

namespace {

// Reads the identification and the location; FALSE when any read fails.
BOOLEAN Identify(EFI_PCI_IO_PROTOCOL *PciIo, PCI_IDENTITY *Id, PCI_LOCATION *Location) {
  UINT16 Ids[2];
  if (EfiError(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, PCI_VENDOR_ID_OFFSET, 2, Ids))) {
    return FALSE;
  }
  UINT8 Class[3];
  if (EfiError(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PCI_PROG_IF_OFFSET, 3, Class))) {
    return FALSE;
  }
  *Id = {Ids[0], Ids[1], Class[0], Class[1], Class[2]};
  return EfiError(PciIo->GetLocation(PciIo, &Location->Segment, &Location->Bus, &Location->Device,
                                     &Location->Function))
             ? FALSE
             : TRUE;
}

// An Intel display controller, VGA-compatible or not: the primary display's IGD reports the
// first, another IGD the second. The device ID and the location play no part here.
BOOLEAN IsIntelDisplay(const PCI_IDENTITY &Id) {
  return Id.VendorId == IGD_VENDOR_ID_INTEL && Id.BaseClass == IGD_CLASS_DISPLAY &&
         (Id.SubClass == IGD_SUBCLASS_VGA || Id.SubClass == IGD_SUBCLASS_OTHER) &&
         Id.ProgIf == IGD_PROG_IF_VGA;
}

// The stolen memory belongs to the IGD proper; the segment is not compared.
BOOLEAN IsIgdProper(const PCI_LOCATION &Location) {
  return Location.Bus == IGD_BUS && Location.Device == IGD_DEVICE &&
         Location.Function == IGD_FUNCTION;
}

void HandleInstance(EFI_PCI_IO_PROTOCOL *PciIo) {
  IGD_ARRIVAL Device = {PciIo, {}, {}};
  if (!Identify(PciIo, &Device.Id, &Device.Location) || !IsIntelDisplay(Device.Id)) {
    return;
  }
  ReportRecognised(Device);
  if (mOpRegionSize != 0) {
    InstallOpRegion(Device);
  }
  if (IsIgdProper(Device.Location) && mBdsmSize != 0) {
    InstallStolenMemory(Device);
  }
}

} // namespace

// The firmware keeps the registration's place: each pass takes the next instance installed
// since the last one taken, until none is left.
VOID EFIAPI OnPciIoArrival(EFI_EVENT, VOID *) {
  for (;;) {
    VOID *Interface = nullptr;
    if (EfiError(gBS->LocateProtocol(&gEfiPciIoProtocolGuid, mPciIoRegistration, &Interface))) {
      return;
    }
    HandleInstance(static_cast<EFI_PCI_IO_PROTOCOL *>(Interface));
  }
}
