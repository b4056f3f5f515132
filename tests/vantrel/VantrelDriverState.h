// SPDX-License-Identifier: BSD-2-Clause
// Vantrel's module state put back to what a freshly loaded image holds: the driver's objects are
// linked straight into the test programs, which start it again and again.
#pragma once

#include "Vantrel.h"
#include "VantrelGlobals.h"

namespace vantrel_test {

// Zeroes every module global of the driver. driverstate.Vantrel fails while a global of the
// driver's objects is missing from this reset, from VantrelGlobals.h, or cannot be reset at all.
void ResetDriverState();

} // namespace vantrel_test
