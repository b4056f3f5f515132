// SPDX-License-Identifier: BSD-2-Clause
// Quorvel's module globals. All are zero when the image is loaded; the entry and the probe it
// runs write them, and after a successful entry they never change: the arrival handler only
// reads them.
#pragma once

#include "Protocol/IoMmu.h"
#include "Uefi/Uefi.h"

extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;

// Written by FwCfgProbe.
extern BOOLEAN mFwCfgPresent;
extern BOOLEAN mFwCfgDmaPresent;
// Located by the probe only in an SEV guest whose fw_cfg offers DMA; never released.
extern IOMMU_PROTOCOL *mIoMmu;

// The cached answer of SevGuestActive.
extern BOOLEAN mSevActive;
extern BOOLEAN mSevActiveKnown;

// The configuration read by the entry. A size of 0 means that step is not made.
extern UINT32 mOpRegionItem;
extern UINTN mOpRegionSize;
extern UINT64 mBdsmSize;
extern VOID *mPciIoRegistration;
