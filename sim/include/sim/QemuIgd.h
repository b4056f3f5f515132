// SPDX-License-Identifier: BSD-2-Clause
// An Intel IGD as QEMU presents an assigned one to the guest (vfio-pci's IGD support, QEMU 9.2
// and later): its identification bytes and the stolen-memory base register that QEMU emulates
// for the IGD's generation, which QEMU tells from the device ID. Generations 6 to 9 get a 32-bit
// BDSM at 0x5C, generations 11 and 12 a 64-bit one at 0xC0 (low half) and 0xC4 (high half). A
// register QEMU does not emulate reaches the real device, whose firmware has locked it: writes
// leave it as it was. For a device QEMU does not know, it emulates neither.
#pragma once

#include "sim/PciBus.h"

#include <memory>

namespace sim {

// 6, 7, 8, 9, 11 or 12 as QEMU assigns them; 0 for a device it does not know.
unsigned QemuIgdGeneration(UINT16 DeviceId);

// The IGD with device ID DeviceId and class code ClassCode (0x030000 VGA-compatible, as the
// host's primary display reports itself; 0x038000 for another IGD).
std::shared_ptr<PciConfigSpace> MakeQemuIgd(UINT16 DeviceId, UINT32 ClassCode = 0x030000);

} // namespace sim
