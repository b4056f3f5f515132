// SPDX-License-Identifier: BSD-2-Clause
// Quorvel's module state put back to what a freshly loaded image holds: the driver's objects are
// linked straight into the test programs, which start it again and again.
#pragma once

namespace quorvel_test {

// Zeroes every module global of the driver. The body is generated at build time from the
// symbol tables of the driver's objects (cmake/DriverStateReset.cmake): a new global is reset
// with no change here, and one that cannot be reset fails the build.
void ResetDriverState();

} // namespace quorvel_test
