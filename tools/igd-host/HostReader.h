// SPDX-License-Identifier: BSD-2-Clause
// Reads the host's side of IGD passthrough from its files: the Intel display controllers in
// sysfs, their drivers and IOMMU groups, the kernel's command line and release, and how the
// IGD's OpRegion can be read (i915's debugfs or the vfio device).
#pragma once

#include "igd-host/HostRecord.h"
#include "igd-host/RootFiles.h"

namespace igdhost {

HostFacts ReadHost(const RootFiles &Root);

} // namespace igdhost
