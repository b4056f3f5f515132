// SPDX-License-Identifier: BSD-2-Clause
// An Intel IGD as QEMU presents an assigned one to the guest: its identification bytes and the
// stolen-memory base register that the QEMU release emulates for it, as the table of QEMU's
// releases gives it (the 32-bit BDSM at 0x5C, the 64-bit one at 0xC0 and 0xC4, or neither). A
// register QEMU does not emulate reaches the real device, whose firmware has locked it: writes
// leave it as it was.
#pragma once

#include "qemu-rules/QemuIgdRules.h"
#include "sim/PciBus.h"

#include <memory>
#include <optional>

namespace sim {

// 6, 7, 8, 9, 11 or 12 as the newest QEMU release assigns them; 0 for a device it does not know.
unsigned QemuIgdGeneration(UINT16 DeviceId);

// The IGD with device ID DeviceId and class code ClassCode (0x030000 VGA-compatible, as the
// host's primary display reports itself; 0x038000 for another IGD), with the register Bdsm
// emulated (none: neither).
std::shared_ptr<PciConfigSpace> MakeQemuIgd(UINT16 DeviceId, UINT32 ClassCode,
                                            std::optional<UINT32> Bdsm);

// The same as the newest QEMU release presents it in UPT mode.
std::shared_ptr<PciConfigSpace> MakeQemuIgd(UINT16 DeviceId, UINT32 ClassCode = 0x030000);

} // namespace sim
