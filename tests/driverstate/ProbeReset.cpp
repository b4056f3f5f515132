// SPDX-License-Identifier: BSD-2-Clause
// The probes' reset, as a driver's test reset is written: it names mDeclared, the one global it
// knows of.
#include "ProbeGlobals.h"
#include "ResetToZero.h"

namespace probe {

void ResetDriverState() {
  driverstate::ResetToZero(mDeclared);
}

} // namespace probe
