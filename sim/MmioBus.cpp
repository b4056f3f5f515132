// SPDX-License-Identifier: BSD-2-Clause
#include "sim/MmioBus.h"

#include <algorithm>

namespace sim {

// Routes memory-mapped reads to the first attached device whose range holds the start address, and
// logs each read with its value.
void MmioBus::Attach(UINT64 Base, UINT64 Size, MmioDevice &Device) {
  Claims_.push_back({Base, Size, &Device});
}

void MmioBus::Detach(MmioDevice &Device) {
  std::erase_if(Claims_, [&Device](const Claim &Entry) { return Entry.Device == &Device; });
}

UINT64 MmioBus::Load(UINT64 Address, UINT8 Width) {
  // Unclaimed addresses read as all ones, 0xFFFF for width 2. Width 8 is separate because shifting
  // by 64 is undefined.
  UINT64 Value = Width >= 8 ? ~0ULL : (1ULL << (Width * 8)) - 1;
  for (const Claim &Entry : Claims_) {
    if (Address >= Entry.Base && Address - Entry.Base < Entry.Size) {
      Value = Entry.Device->MmioRead(Address, Width);
      break;
    }
  }
  Log_.push_back({Address, Width, Value});
  return Value;
}

} // namespace sim
