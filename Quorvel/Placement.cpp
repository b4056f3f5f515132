// SPDX-License-Identifier: BSD-2-Clause
#include "Placement.h"

#include "BdsmRegister.h"
#include "Igd.h"
#include "Pages.h"
#include "Quorvel.h"
#include "QuorvelGlobals.h"
#include "QuorvelReport.h"
#include "fwcfg/FwCfg.h"

namespace {

// Address is written only on success.
BOOLEAN Allocate(const IGD_ARRIVAL &Device, const PLACEMENT &Step, EFI_PHYSICAL_ADDRESS *Address) {
  EFI_STATUS Status = AllocateAligned32BitPages(Step.MemoryType, BytesToPages(Step.Bytes),
                                                Step.AlignmentPages, Address);
  if (EfiError(Status)) {
    ReportAllocateFailed(Device, Step, Status);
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
  if (EfiError(Status)) {
    gBS->FreePages(Address, BytesToPages(Step.Bytes));
    ReportWriteFailed(Device, Step, Status);
    return;
  }
  ReportPlaced(Device, Step, Address);
}

} // namespace

void InstallOpRegion(const IGD_ARRIVAL &Device) {
  const PLACEMENT Step = {REPORT_OPREGION_COPY,
                          EfiACPIMemoryNVS,
                          mOpRegionSize,
                          IGD_OPREGION_ALIGNMENT_PAGES,
                          REPORT_ASLS,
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
  const PLACEMENT Step = {REPORT_STOLEN_MEMORY,
                          EfiReservedMemoryType,
                          mBdsmSize,
                          IGD_BDSM_ALIGNMENT_PAGES,
                          REPORT_BDSM,
                          Offset,
                          Offset == IGD_BDSM64_OFFSET ? 2u : 1u};
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (!Allocate(Device, Step, &Address)) {
    return;
  }
  gBS->SetMem(reinterpret_cast<VOID *>(Address), PagesToBytes(BytesToPages(mBdsmSize)), 0);
  PointRegisterAt(Device, Step, Address);
}
