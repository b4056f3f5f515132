// SPDX-License-Identifier: BSD-2-Clause
// Vantrel's module globals. All are zero when the image is loaded. The entry sets the service
// tables, the protocol record and the configuration access before it installs the protocol, and
// they never change afterwards; the caches fill at their first use and GetVbtData keeps its copy.
#pragma once

#include "Protocol/Pcd.h"
#include "Protocol/VantrelProtocol.h"
#include "Uefi/Uefi.h"

// The firmware's service tables, kept by the entry once and never cleared.
extern EFI_HANDLE gImageHandle;
extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;

// The one instance of the protocol record, installed on the image handle.
extern VANTREL_PROTOCOL mVantrelProtocol;

// The copy made by the last successful GetVbtData, and the pages allocated for it; 0 when none.
// The page count is kept so that exactly what was allocated is freed: the OpRegion may have
// changed since.
extern EFI_PHYSICAL_ADDRESS mVbtCopy;
extern UINTN mVbtCopyPages;

// The cached answer of GetCcGuestType.
extern UINT8 mCcGuestType;
extern BOOLEAN mCcGuestTypeKnown;
// The TDX shared bit, asked of the TDX module at the first MMIO read in a TDX guest.
extern UINT64 mTdxSharedBitMask;
extern BOOLEAN mTdxSharedBitMaskKnown;
// The configuration access the entry chose, and the database that told the host bridge.
extern BOOLEAN mPciExpressAccess;
extern PCD_PROTOCOL *mPcd;
