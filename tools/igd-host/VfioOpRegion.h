// SPDX-License-Identifier: BSD-2-Clause
// The IGD's OpRegion read through its vfio device, as QEMU reads it: the group joined to a
// container with a type 1 IOMMU, the device's region whose type capability is Intel's vendor
// type with the IGD OpRegion subtype, read whole from its offset in the device file.
#pragma once

#include "igd-host/RootFiles.h"
#include "igd-host/VfioKernel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace igdhost {

struct VfioRead {
  std::vector<uint8_t> Bytes;
  std::string Error; // why there are none: the file or call that failed, and the reason
};

VfioRead ReadOpRegionThroughVfio(VfioKernel &Kernel, const RootFiles &Root, unsigned Group,
                                 const std::string &Address);

} // namespace igdhost
