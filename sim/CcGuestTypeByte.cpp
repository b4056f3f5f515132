// SPDX-License-Identifier: BSD-2-Clause
#include "sim/CcGuestTypeByte.h"

namespace sim {

CcGuestTypeByte::CcGuestTypeByte(MmioBus &Bus) : Bus_(Bus) {
  Bus_.Attach(kAddress, 1, *this);
}

// The bus was given a reference to this object, so it must be detached before the object goes
// away.
CcGuestTypeByte::~CcGuestTypeByte() {
  Bus_.Detach(*this);
}

UINT64 CcGuestTypeByte::MmioRead(UINT64 Address, UINT8 Width) {
  (void)Address;
  (void)Width;
  Reads_++;
  return Type_;
}

} // namespace sim
