// Quorvel's module state put back to what a freshly loaded image holds: the driver's objects are
// linked straight into the test programs, which start it again and again.
#pragma once

#include "QuorvelGlobals.h"

namespace quorvel_test {

inline void ResetDriverState() {
  gST = nullptr;
  gBS = nullptr;
  mFwCfgPresent = FALSE;
  mFwCfgDmaPresent = FALSE;
  mIoMmu = nullptr;
  mSevActive = FALSE;
  mSevActiveKnown = FALSE;
  mOpRegionItem = 0;
  mOpRegionSize = 0;
  mBdsmSize = 0;
  mPciIoRegistration = nullptr;
}

} // namespace quorvel_test
