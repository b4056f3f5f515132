// SPDX-License-Identifier: BSD-2-Clause
#include "VantrelDriverState.h"

#include "ResetToZero.h"

namespace vantrel_test {

void ResetDriverState() {
  // A driver global left out of this list keeps its value from one start to the next.
  driverstate::ResetToZero(gImageHandle, gST, gBS, gRT, mVantrelProtocol, mVbtCopy,
                           mVbtCopyPages, mCcGuestType, mCcGuestTypeKnown, mTdxSharedBitMask,
                           mTdxSharedBitMaskKnown, mPciExpressAccess, mPcd);
}

} // namespace vantrel_test
