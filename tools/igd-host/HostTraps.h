// SPDX-License-Identifier: BSD-2-Clause
// The platform's traps, each checked on the host's facts: the boot framebuffer in the IGD's
// aperture, the chipset that vfio needs, the IOMMU's address width against the CPU's, SR-IOV
// virtual functions, and the reset method.
#pragma once

#include "igd-host/HostRecord.h"

#include <vector>

namespace igdhost {

std::vector<HostCheck> CheckPlatform(const HostFacts &Host);

} // namespace igdhost
