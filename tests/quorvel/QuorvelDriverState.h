// SPDX-License-Identifier: BSD-2-Clause
// Quorvel's module state put back to what a freshly loaded image holds: the driver's objects are
// linked straight into the test programs, which start it again and again.
#pragma once

namespace quorvel_test {

// Zeroes every module global of the driver. driverstate.Quorvel fails while a global of the
// driver's objects is missing from this reset, from QuorvelGlobals.h, or cannot be reset at all.
void ResetDriverState();

} // namespace quorvel_test
