// SPDX-License-Identifier: BSD-2-Clause
// What the members of the simulated firmware's service and protocol tables share: the one
// machine they act on, and pointer arguments as the call log records them, by address.
#pragma once

#include "sim/Machine.h"

namespace sim {

inline Machine &M() {
  return Machine::Current();
}

// Any object pointer, a handle's address among them, as the call log records it.
template <typename T> UINT64 Bits(const T *Pointer) {
  return reinterpret_cast<UINT64>(Pointer);
}

} // namespace sim
