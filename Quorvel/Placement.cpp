#include "Placement.h"

#include "Igd.h"
#include "Pages.h"
#include "BdsmRegister.h"
#include "Quorvel.h"
#include "QuorvelGlobals.h"
#include "ReportLine.h"
#include "fwcfg/FwCfg.h"

namespace {

// One step's memory and the register that is pointed at it.
struct PLACEMENT {
  const CHAR8 *What;
  EFI_MEMORY_TYPE MemoryType;
  UINT64 Bytes;
  UINTN AlignmentPages;
  const CHAR8 *Register;
  UINT32 Offset;
  UINTN Halves; // 32-bit halves of the register: 1 or 2
};

constexpr CHAR8 kOperation[] = "OnPciIoArrival";

// Every line about a device begins with its PCI address, as lspci writes it.
void BeginDeviceLine(ReportLine &Line, const PCI_LOCATION &Where) {
  Line.Digits(Where.Segment, 4).Text(":").Digits(Where.Bus, 2).Text(":");
  Line.Digits(Where.Device, 2).Text(".").Digits(Where.Function, 1).Text(" ");
}

// Address is written only on success.
BOOLEAN Allocate(const IGD_ARRIVAL &Device, const PLACEMENT &Step, EFI_PHYSICAL_ADDRESS *Address) {
  EFI_STATUS Status = AllocateAligned32BitPages(Step.MemoryType, BytesToPages(Step.Bytes),
                                                Step.AlignmentPages, Address);
  if (EfiError(Status)) {
    ReportLine Line(kOperation);
    BeginDeviceLine(Line, Device.Location);
    Line.Text("AllocatePages failed for ").Text(Step.What).Text(" size ").Hex(Step.Bytes);
    Line.Text(" status ").Status(Status).Send();
    return FALSE;
  }
  return TRUE;
}

// Points the register at memory below 4 GiB with one write of its halves, low half first; a
// device that refuses the write does not keep the memory.
void PointRegisterAt(const IGD_ARRIVAL &Device, const PLACEMENT &Step,
                     EFI_PHYSICAL_ADDRESS Address) {
  UINT32 Halves[2] = {static_cast<UINT32>(Address), static_cast<UINT32>(Address >> 32)};
  EFI_STATUS Status =
      Device.PciIo->Pci.Write(Device.PciIo, EfiPciIoWidthUint32, Step.Offset, Step.Halves, Halves);
  ReportLine Line(kOperation);
  BeginDeviceLine(Line, Device.Location);
  if (EfiError(Status)) {
    gBS->FreePages(Address, BytesToPages(Step.Bytes));
    Line.Text("Pci.Write of ").Text(Step.Register).Text(" ").Hex(Step.Offset);
    Line.Text(" failed status ").Status(Status).Text(", ").Text(Step.What).Text(" freed").Send();
    return;
  }
  Line.Text(Step.What).Text(" at ").Hex(Address).Text(" size ").Hex(Step.Bytes).Text(", ");
  Line.Text(Step.Register).Text(" ").Hex(Step.Offset).Text(" written").Send();
}

} // namespace

void ReportRecognised(const IGD_ARRIVAL &Device) {
  ReportLine Line(kOperation);
  BeginDeviceLine(Line, Device.Location);
  Line.Digits(Device.Id.VendorId, 4).Text(":").Digits(Device.Id.DeviceId, 4).Text(" class 0x");
  Line.Digits(Device.Id.BaseClass, 2).Digits(Device.Id.SubClass, 2).Digits(Device.Id.ProgIf, 2);
  Line.Send();
}

void InstallOpRegion(const IGD_ARRIVAL &Device) {
  const PLACEMENT Step = {"OpRegion copy",
                          EfiACPIMemoryNVS,
                          mOpRegionSize,
                          IGD_OPREGION_ALIGNMENT_PAGES,
                          "ASLS",
                          IGD_ASLS_OFFSET,
                          1};
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (!Allocate(Device, Step, &Address)) {
    return;
  }
  // Selecting the item again restarts it, so every device gets the whole file.
  auto *Copy = reinterpret_cast<UINT8 *>(Address);
  FwCfgSelect(mOpRegionItem);
  FwCfgRead(mOpRegionSize, Copy);
  UINTN TailBytes = PagesToBytes(BytesToPages(mOpRegionSize)) - mOpRegionSize;
  if (TailBytes != 0) {
    gBS->SetMem(Copy + mOpRegionSize, TailBytes, 0);
  }
  PointRegisterAt(Device, Step, Address);
}

// The 64-bit base is written whole, in one access; a device that has it is never written at
// 0x5C, which QEMU does not emulate for it.
void InstallStolenMemory(const IGD_ARRIVAL &Device) {
  UINT32 Offset = BdsmRegisterOf(Device.Id.DeviceId);
  const PLACEMENT Step = {"stolen memory",
                          EfiReservedMemoryType,
                          mBdsmSize,
                          IGD_BDSM_ALIGNMENT_PAGES,
                          "BDSM",
                          Offset,
                          Offset == IGD_BDSM64_OFFSET ? 2u : 1u};
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (!Allocate(Device, Step, &Address)) {
    return;
  }
  gBS->SetMem(reinterpret_cast<VOID *>(Address), PagesToBytes(BytesToPages(mBdsmSize)), 0);
  PointRegisterAt(Device, Step, Address);
}
