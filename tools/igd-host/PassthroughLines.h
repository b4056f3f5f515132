// SPDX-License-Identifier: BSD-2-Clause
// The lines that pass the IGD through, in legacy or UPT mode: QEMU's arguments, the libvirt
// domain's parts and Proxmox VE's VM configuration. The IGD always sits at guest 00:02.0, where
// Quorvel places stolen memory and Vantrel reads ASLS.
#pragma once

#include "igd-host/HostRecord.h"

namespace igdhost {

// OpRegionOption: the QEMU release needs "x-igd-opregion=on" to publish the OpRegion; IgdGms:
// the x-igd-gms value it needs to give the GOP driver stolen memory.
PassthroughLines MakePassthroughLines(bool Legacy, bool OpRegionOption,
                                      std::optional<unsigned> IgdGms = std::nullopt);

} // namespace igdhost
