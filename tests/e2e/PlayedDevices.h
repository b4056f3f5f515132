// SPDX-License-Identifier: BSD-2-Clause
// The PCI functions the application plays for Quorvel's arrival handler, in the checked boots
// and in the timed one alike: the IGD at 00:02.0 as the scenario chose it, which gets an
// OpRegion copy and stolen memory; another Intel VGA device, on bus 1, which gets an OpRegion
// copy of its own; and another vendor's VGA device, which Quorvel must leave alone.
#pragma once

#include "Expectations.h"
#include "PlayedPciDevice.h"

namespace e2e {

constexpr PLAYED_DEVICE_SPEC PLAYED_INTEL_VGA_BUS1 = {
    "Intel VGA device at 01:00.0", 0x8086, 0x56A0, 0x03, 0x00, 0x00, 0, 1, 0, 0};
constexpr PLAYED_DEVICE_SPEC PLAYED_OTHER_VENDOR_VGA = {
    "VGA device of vendor 0x1002 at 00:03.0", 0x1002, 0x6987, 0x03, 0x00, 0x00, 0, 0, 3, 0};

// The IGD with the device ID and class code of the expectations.
constexpr PLAYED_DEVICE_SPEC PlayedIgd(const EXPECTATIONS &Expected) {
  return {"IGD at 00:02.0",
          0x8086,
          static_cast<UINT16>(Expected.IgdDeviceId),
          static_cast<UINT8>(Expected.IgdClassCode >> 16),
          static_cast<UINT8>(Expected.IgdClassCode >> 8),
          static_cast<UINT8>(Expected.IgdClassCode),
          0,
          0,
          2,
          0};
}

// The IGD in full, as a graphics driver finds it: a whole configuration header (BAR0 of 16 MiB
// and BAR2, both 64-bit, an I/O BAR, GGC, a capability list), the attributes it supports, and
// PciRoot(0x1)/Pci(0x2,0x0) as its device path.
void PlayIgd(PLAYED_PCI_DEVICE *Device, const EXPECTATIONS &Expected);

} // namespace e2e
