// Vantrel's module state put back to what a freshly loaded image holds: the driver's objects are
// linked straight into the test programs, which start it again and again.
#pragma once

#include "Protocol/VantrelProtocol.h"
#include "GetVbtData.h"
#include "ServiceTables.h"
#include "support/DeviceAccess.h"

extern VANTREL_PROTOCOL mVantrelProtocol;
extern "C" EFI_STATUS EFIAPI VantrelEntryPoint(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable);

namespace vantrel_test {

inline void ResetDriverState() {
  gImageHandle = nullptr;
  gST = nullptr;
  gBS = nullptr;
  gRT = nullptr;
  mVantrelProtocol = {};
  mVbtCopy = 0;
  mVbtCopyPages = 0;
  mCcGuestType = 0;
  mCcGuestTypeKnown = FALSE;
  mTdxSharedBitMask = 0;
  mTdxSharedBitMaskKnown = FALSE;
  mPciExpressAccess = FALSE;
  mPcd = nullptr;
}

} // namespace vantrel_test
