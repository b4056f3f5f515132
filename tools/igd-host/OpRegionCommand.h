// SPDX-License-Identifier: BSD-2-Clause
// igd-host opregion: the IGD's OpRegion as QEMU will publish it, read from i915's debugfs
// while i915 drives the IGD, or from the vfio device once vfio-pci does.
#pragma once

#include "igd-host/RootFiles.h"
#include "igd-host/VfioKernel.h"

#include <ostream>
#include <string>

namespace igdhost {

// Writes the OpRegion to Output ("-" for standard output; the report then goes to Err) and
// returns the exit status: 0 when it was written, 1 when not.
int WritePublishedOpRegion(const RootFiles &Root, VfioKernel &Vfio, const std::string &Output,
                           std::ostream &Out, std::ostream &Err);

} // namespace igdhost
