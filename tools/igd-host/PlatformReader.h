// SPDX-License-Identifier: BSD-2-Clause
// Reads the platform around the IGD that real set-ups trip over: the chipset functions Linux's
// vfio needs, the boot framebuffer in the IGD's aperture (/proc/iomem and the IGD's BARs), the
// IOMMU's address width against the CPU's, the IGD's SR-IOV virtual functions and its reset
// method.
#pragma once

#include "igd-host/HostRecord.h"
#include "igd-host/RootFiles.h"

namespace igdhost {

PlatformFacts ReadPlatform(const RootFiles &Root, const HostFacts &Host);

// The boot framebuffers of /proc/iomem ("  4000000000-40007fffff : BOOTFB", at any depth), and
// whether its addresses are hidden (all 0, as a user other than root reads them).
void ParseIomem(const std::string &Text, PlatformFacts &Facts);

// The CPU's physical address bits of /proc/cpuinfo ("address sizes	: 39 bits physical, ...").
std::optional<unsigned> ParseCpuBits(const std::string &Text);

// The address width of an Intel IOMMU from its capability register: MGAW (bits 21:16) + 1.
unsigned IommuAddressBits(uint64_t Capability);

} // namespace igdhost
