#include "Igd.h"
#include "Pages.h"
#include "Protocol/PciIo.h"
#include "Quorvel/BdsmRegister.h"
#include "Quorvel/Quorvel.h"
#include "Quorvel/QuorvelGlobals.h"
#include "Quorvel/fwcfg/FwCfg.h"

namespace {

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

// Points a register of Count 32-bit halves, low half first, at memory below 4 GiB with one
// write; a device that refuses the write does not keep the memory.
void PointRegisterAt(EFI_PCI_IO_PROTOCOL *PciIo, UINT32 Offset, UINTN Count,
                     EFI_PHYSICAL_ADDRESS Address, UINTN Pages) {
  UINT32 Halves[2] = {static_cast<UINT32>(Address), static_cast<UINT32>(Address >> 32)};
  if (EfiError(PciIo->Pci.Write(PciIo, EfiPciIoWidthUint32, Offset, Count, Halves))) {
    gBS->FreePages(Address, Pages);
  }
}

void InstallOpRegion(EFI_PCI_IO_PROTOCOL *PciIo) {
  UINTN Pages = BytesToPages(mOpRegionSize);
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (EfiError(AllocateAligned32BitPages(EfiACPIMemoryNVS, Pages, IGD_OPREGION_ALIGNMENT_PAGES,
                                         &Address))) {
    return;
  }
  // Selecting the item again restarts it, so every device gets the whole file.
  auto *Copy = reinterpret_cast<UINT8 *>(Address);
  FwCfgSelect(mOpRegionItem);
  FwCfgRead(mOpRegionSize, Copy);
  UINTN TailBytes = PagesToBytes(Pages) - mOpRegionSize;
  if (TailBytes != 0) {
    gBS->SetMem(Copy + mOpRegionSize, TailBytes, 0);
  }
  PointRegisterAt(PciIo, IGD_ASLS_OFFSET, 1, Address, Pages);
}

// The 64-bit base is written whole, in one access; a device that has it is never written at 0x5C,
// which QEMU does not emulate for it.
void InstallStolenMemory(EFI_PCI_IO_PROTOCOL *PciIo, UINT16 DeviceId) {
  UINTN Pages = BytesToPages(mBdsmSize);
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (EfiError(AllocateAligned32BitPages(EfiReservedMemoryType, Pages, IGD_BDSM_ALIGNMENT_PAGES,
                                         &Address))) {
    return;
  }
  gBS->SetMem(reinterpret_cast<VOID *>(Address), PagesToBytes(Pages), 0);
  UINT32 Offset = BdsmRegisterOf(DeviceId);
  PointRegisterAt(PciIo, Offset, Offset == IGD_BDSM64_OFFSET ? 2 : 1, Address, Pages);
}

void HandleInstance(EFI_PCI_IO_PROTOCOL *PciIo) {
  PCI_IDENTITY Id;
  PCI_LOCATION Location;
  if (!Identify(PciIo, &Id, &Location) || !IsIntelDisplay(Id)) {
    return;
  }
  if (mOpRegionSize != 0) {
    InstallOpRegion(PciIo);
  }
  if (IsIgdProper(Location) && mBdsmSize != 0) {
    InstallStolenMemory(PciIo, Id.DeviceId);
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
