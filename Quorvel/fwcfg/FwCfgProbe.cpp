// SPDX-License-Identifier: BSD-2-Clause
#include "QuorvelGlobals.h"
#include "fwcfg/FwCfg.h"

BOOLEAN mFwCfgPresent;
BOOLEAN mFwCfgDmaPresent;
IOMMU_PROTOCOL *mIoMmu;

namespace {

// In an SEV guest the device cannot reach encrypted memory: every DMA transfer needs the
// IOMMU protocol, and a read has no result through which to report its absence.
void LocateIoMmu() {
  if (!SevGuestActive()) {
    return;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gIoMmuProtocolGuid, nullptr, &Interface);
  if (EfiError(Status)) {
    DeadStop();
    return;
  }
  mIoMmu = static_cast<IOMMU_PROTOCOL *>(Interface);
}

} // namespace

void FwCfgProbe(void) {
  // Presence on trial lets the two reads reach the device; DMA stays off so that they go
  // through the data port.
  mFwCfgPresent = TRUE;
  mFwCfgDmaPresent = FALSE;
  FwCfgSelect(FW_CFG_SIGNATURE);
  UINT32 Signature = FwCfgReadUint32();
  FwCfgSelect(FW_CFG_ID);
  UINT32 Id = FwCfgReadUint32();
  if (Signature != FW_CFG_SIGNATURE_QEMU || Id == 0) {
    mFwCfgPresent = FALSE;
    return;
  }
  if ((Id & FW_CFG_VERSION_DMA) == 0) {
    return;
  }
  mFwCfgDmaPresent = TRUE;
  LocateIoMmu();
}
