// SPDX-License-Identifier: BSD-2-Clause
// What the host and its QEMU make of the IGD: the QEMU rules applied to it, whether the host is
// ready to pass it through, the verdict, the steps that remain, and the lines that pass it
// through.
#pragma once

#include "igd-host/HostRecord.h"

namespace igdhost {

Assessment Assess(const HostFacts &Host, const QemuFound &Qemu);

// Linux before 6.15 gives vfio no OpRegion region for an IGD of another display class than VGA:
// the OpRegion is then not readable through vfio, whatever the group's device file says.
void LimitOpRegionToKernel(HostFacts &Host);

// "8086:4680", as lspci -nn writes ids.
std::string DeviceIds(const PciFunction &Function);

// "0x030000".
std::string ClassText(uint32_t ClassCode);

} // namespace igdhost
