// SPDX-License-Identifier: BSD-2-Clause
// The IGD's OpRegion read through its vfio device, as QEMU reads it: the group joined to a
// container with a type 1 IOMMU, the device's region whose type capability is Intel's vendor
// type with the IGD OpRegion subtype, read whole from its offset in the device file.
#pragma once

#include "igd-host/RootFiles.h"
#include "igd-host/VfioKernel.h"
#include "result/Result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace igdhost {

// Why the group file cannot serve: nothing for a character device (the kernel's), and, in a
// tree other than the host's own, for a regular file (a stand-in, below); else the reason, as
// an open of it would give it ("cannot open /dev/vfio/1: Too many levels of symbolic links").
std::optional<std::string> WhyGroupFileCannotServe(const RootFiles &Root,
                                                   const std::string &GroupPath);

// A made-up or copied tree (--root) cannot hold the kernel's vfio device. There a regular file
// at /dev/vfio/N stands in for it: it holds the bytes of the IGD's OpRegion region as the
// kernel's device gives them (the OpRegion, then any raw VBT), and igd-host reads it whole.
bool IsStandInGroup(const RootFiles &Root, const std::string &GroupPath);
result::Result<std::vector<uint8_t>> ReadStandInOpRegion(const RootFiles &Root,
                                                         const std::string &GroupPath);

// The region's bytes, or why there are none: the file or call that failed, and the reason.
result::Result<std::vector<uint8_t>> ReadOpRegionThroughVfio(VfioKernel &Kernel,
                                                             const RootFiles &Root, unsigned Group,
                                                             const std::string &Address);

} // namespace igdhost
