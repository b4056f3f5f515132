#include "Igd.h"
#include "Pages.h"
#include "Protocol/PciIo.h"
#include "Quorvel/Quorvel.h"
#include "Quorvel/QuorvelGlobals.h"
#include "Quorvel/fwcfg/FwCfg.h"

namespace {

// Vendor ID (low byte first), programming interface, sub-class, base class.
constexpr UINTN kIdentificationSize = 5;
constexpr UINT8 kIntelVga[kIdentificationSize] = {
    static_cast<UINT8>(IGD_VENDOR_ID_INTEL), static_cast<UINT8>(IGD_VENDOR_ID_INTEL >> 8),
    IGD_PROG_IF_VGA, IGD_SUBCLASS_VGA, IGD_CLASS_DISPLAY};

struct PCI_LOCATION {
  UINTN Segment;
  UINTN Bus;
  UINTN Device;
  UINTN Function;
};

// Reads the identification bytes and the location; FALSE when any read fails.
BOOLEAN Identify(EFI_PCI_IO_PROTOCOL *PciIo, UINT8 (&Id)[kIdentificationSize],
                 PCI_LOCATION *Location) {
  if (EfiError(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, PCI_VENDOR_ID_OFFSET, 1, &Id[0]))) {
    return FALSE;
  }
  if (EfiError(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PCI_PROG_IF_OFFSET, 3, &Id[2]))) {
    return FALSE;
  }
  return EfiError(PciIo->GetLocation(PciIo, &Location->Segment, &Location->Bus, &Location->Device,
                                     &Location->Function))
             ? FALSE
             : TRUE;
}

// Device ID, revision and location play no part: any Intel VGA controller qualifies.
BOOLEAN IsIntelVga(const UINT8 (&Id)[kIdentificationSize]) {
  for (UINTN Index = 0; Index < kIdentificationSize; Index++) {
    if (Id[Index] != kIntelVga[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

// The stolen memory belongs to the IGD proper; the segment is not compared.
BOOLEAN IsIgdProper(const PCI_LOCATION &Location) {
  return Location.Bus == IGD_BUS && Location.Device == IGD_DEVICE &&
         Location.Function == IGD_FUNCTION;
}

// Points a 32-bit register at memory below 4 GiB; a device that refuses the write does not
// keep the memory.
void PointRegisterAt(EFI_PCI_IO_PROTOCOL *PciIo, UINT32 Offset, EFI_PHYSICAL_ADDRESS Address,
                     UINTN Pages) {
  UINT32 Value = static_cast<UINT32>(Address);
  if (EfiError(PciIo->Pci.Write(PciIo, EfiPciIoWidthUint32, Offset, 1, &Value))) {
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
  PointRegisterAt(PciIo, IGD_ASLS_OFFSET, Address, Pages);
}

void InstallStolenMemory(EFI_PCI_IO_PROTOCOL *PciIo) {
  UINTN Pages = BytesToPages(mBdsmSize);
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (EfiError(AllocateAligned32BitPages(EfiReservedMemoryType, Pages, IGD_BDSM_ALIGNMENT_PAGES,
                                         &Address))) {
    return;
  }
  gBS->SetMem(reinterpret_cast<VOID *>(Address), PagesToBytes(Pages), 0);
  PointRegisterAt(PciIo, IGD_BDSM_OFFSET, Address, Pages);
}

void HandleInstance(EFI_PCI_IO_PROTOCOL *PciIo) {
  UINT8 Id[kIdentificationSize];
  PCI_LOCATION Location;
  if (!Identify(PciIo, Id, &Location) || !IsIntelVga(Id)) {
    return;
  }
  if (mOpRegionSize != 0) {
    InstallOpRegion(PciIo);
  }
  if (IsIgdProper(Location) && mBdsmSize != 0) {
    InstallStolenMemory(PciIo);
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
