// SPDX-License-Identifier: BSD-2-Clause
#include "QuorvelDriverState.h"

#include "QuorvelGlobals.h"
#include "ResetToZero.h"

namespace quorvel_test {

// Hands the driver's globals to one template call; a global left out would carry its value into
// the next test.
void ResetDriverState() {
  driverstate::ResetToZero(gST, gBS, mFwCfgPresent, mFwCfgDmaPresent, mIoMmu, mSevActive,
                           mSevActiveKnown, mOpRegionItem, mOpRegionSize, mBdsmSize,
                           mPciIoRegistration);
}

} // namespace quorvel_test
