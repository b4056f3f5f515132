// SPDX-License-Identifier: BSD-2-Clause
#include "sim/QemuIgd.h"

namespace sim {

unsigned QemuIgdGeneration(UINT16 DeviceId) {
  return static_cast<unsigned>(qemurules::HardwareGeneration(DeviceId).value_or(0));
}

std::shared_ptr<PciConfigSpace> MakeQemuIgd(UINT16 DeviceId, UINT32 ClassCode,
                                            std::optional<UINT32> Bdsm) {
  auto Config =
      PciConfigSpace::Make(0x8086, DeviceId, static_cast<UINT8>(ClassCode >> 16),
                           static_cast<UINT8>(ClassCode >> 8), static_cast<UINT8>(ClassCode));
  if (Bdsm != qemurules::kBdsm32) {
    Config->MakeReadOnly(qemurules::kBdsm32, 4);
  }
  if (Bdsm != qemurules::kBdsm64) {
    Config->MakeReadOnly(qemurules::kBdsm64, 8);
  }
  return Config;
}

std::shared_ptr<PciConfigSpace> MakeQemuIgd(UINT16 DeviceId, UINT32 ClassCode) {
  qemurules::Assignment Igd;
  Igd.DeviceId = DeviceId;
  Igd.ClassCode = ClassCode;
  return MakeQemuIgd(DeviceId, ClassCode, qemurules::Play(Igd, qemurules::Newest()).Bdsm);
}

} // namespace sim
