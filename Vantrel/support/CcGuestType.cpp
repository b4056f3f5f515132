// SPDX-License-Identifier: BSD-2-Clause
// Which kind of confidential guest this is, read once: every port access asks, and the byte is
// the platform's, not ours to watch.
#include "support/DeviceAccess.h"

#include "Processor.h"
#include "VantrelGlobals.h"

UINT8 mCcGuestType;
BOOLEAN mCcGuestTypeKnown;

UINT8 GetCcGuestType(void) {
  if (!mCcGuestTypeKnown) {
    mCcGuestType = CpuLoad8(CC_GUEST_TYPE_ADDRESS);
    mCcGuestTypeKnown = TRUE;
  }
  return mCcGuestType;
}
