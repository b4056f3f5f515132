// SPDX-License-Identifier: BSD-2-Clause
// What a test program's reset of a driver's module globals is made of. The test programs link a
// driver's objects straight in and start it again and again, so before each start every module
// global goes back to the zero a freshly loaded image holds. Each driver's reset lists its
// globals in one call of ResetToZero, and driverstate.<driver> holds that list to the driver's
// globals header and to the writable data of its objects (tests/driverstate/check-reset).
#pragma once

namespace driverstate {

template <typename... GLOBALS>
void ResetToZero(GLOBALS &...Globals) {
  ((Globals = GLOBALS{}), ...);
}

} // namespace driverstate
