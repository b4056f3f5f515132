// SPDX-License-Identifier: BSD-2-Clause
#include "sim/QemuIgd.h"

namespace sim {
namespace {

// Builds the configuration space of an Intel graphics device and picks, from the device ID's
// generation, which of two registers stay read-only.
constexpr UINT32 kBdsm32 = 0x5C;
constexpr UINT32 kBdsm64 = 0xC0;

struct Family {
  UINT16 HighByte; // the device ID's bits 15 to 8
  unsigned Generation;
};

// Searched from the top by high byte alone: device 0x1912 matches 0x1900 and is generation 9.
constexpr Family kFamilies[] = {
    {0x0100, 6},  {0x0400, 7},  {0x0A00, 7},  {0x0C00, 7},  {0x0D00, 7},  {0x0F00, 7},
    {0x1600, 8},  {0x2200, 8},  {0x1900, 9},  {0x3100, 9},  {0x5900, 9},  {0x3E00, 9},
    {0x9B00, 9},  {0x8A00, 11}, {0x4500, 11}, {0x4E00, 11}, {0x9A00, 12}, {0x4C00, 12},
    {0x4600, 12}, {0xA700, 12}, {0x7D00, 12}, {0xB600, 12},
};

} // namespace

unsigned QemuIgdGeneration(UINT16 DeviceId) {
  // Broxton and Gemini Lake first: their high bytes would say otherwise.
  if ((DeviceId & 0x0FFE) == 0x0A84) {
    // The mask ignores the top digit and bit 0, so 0x5A85 becomes 0x0A84 and lands here.
    return 9;
  }
  for (const Family &One : kFamilies) {
    if ((DeviceId & 0xFF00) == One.HighByte) {
      return One.Generation;
    }
  }
  return 0;
}

std::shared_ptr<PciConfigSpace> MakeQemuIgd(UINT16 DeviceId, UINT32 ClassCode) {
  auto Config =
      PciConfigSpace::Make(0x8086, DeviceId, static_cast<UINT8>(ClassCode >> 16),
                           static_cast<UINT8>(ClassCode >> 8), static_cast<UINT8>(ClassCode));
  unsigned Generation = QemuIgdGeneration(DeviceId);
  // Generations 6 to 10 keep the 4-byte register writable and 11 upwards the 8-byte one. An
  // unknown device, generation 0, passes both tests and has both locked.
  if (Generation == 0 || Generation >= 11) {
    Config->MakeReadOnly(kBdsm32, 4);
  }
  if (Generation < 11) {
    Config->MakeReadOnly(kBdsm64, 8);
  }
  return Config;
}

} // namespace sim
