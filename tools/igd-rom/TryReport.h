// SPDX-License-Identifier: BSD-2-Clause
// igd-rom try's report of one boot, as TryReading.h reads it, and its verdict in plain words.
#pragma once

#include "igd-rom/TryReading.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace igdrom {

struct TryFacts {
  std::string Rom;      // as the user named it
  size_t RomImages = 0; // every image of the ROM, legacy ones counted
  uint16_t DeviceId = 0;
  std::string OpRegion; // where it came from, with its size
};

// The report, closed by its verdict. Returns whether the VM finished.
bool WriteTryReport(const TryFacts &Facts, const std::vector<TrySlot> &Slots,
                    const TryReading &Reading, std::ostream &Out);

// The sentence for a driver that reads ids through the ports and stops before the protocol.
extern const char *const kPortIoVerdict;

} // namespace igdrom
