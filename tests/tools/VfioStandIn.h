// SPDX-License-Identifier: BSD-2-Clause
// A stand-in for the kernel's vfio: a container, one group and its device, as <linux/vfio.h>
// documents them. The group hands out its device only once it is viable, joined to a container
// and that container has an IOMMU; region information too small for the region's capabilities
// gets the size it needs back and no chain; reads come in pieces of at most ReadPiece bytes.
#pragma once

#include "igd-host/VfioKernel.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct StandInRegion {
  uint32_t Type = 0; // of its type capability; 0: the region has none
  uint32_t Subtype = 0;
  std::vector<uint8_t> Bytes;
  bool CapabilityLoops = false; // the chain's one link points at itself
};

class VfioStandIn final : public igdhost::VfioKernel {
public:
  // Group: the group's number; Address: its device. Regions lie at the indexes from 9 on.
  VfioStandIn(unsigned Group, std::string Address, std::vector<StandInRegion> Regions);

  std::string Root; // the tree the device files lie in; empty: the host's own
  bool Viable = true;
  bool Busy = false;         // a VM holds the group
  size_t ReadPiece = 0x1000; // the most one read gives
  long ReadFailsAt = -1;     // the byte offset into the region at which reads fail with EIO

  int Open(const std::string &Path) override;
  long Ioctl(int Descriptor, unsigned long Request, uintptr_t Argument) override;
  long ReadAt(int Descriptor, void *Buffer, size_t Size, uint64_t Offset) override;
  void Close(int Descriptor) override;

  std::set<int> OpenDescriptors() const { return Open_; }
  unsigned long Iommu() const { return Iommu_; }

private:
  long ContainerCall(unsigned long Request, uintptr_t Argument);
  long GroupCall(unsigned long Request, uintptr_t Argument);
  long DeviceCall(unsigned long Request, uintptr_t Argument);
  long RegionInfo(uintptr_t Argument) const;

  unsigned Group_;
  std::string Address_;
  std::vector<StandInRegion> Regions_;
  std::set<int> Open_;
  bool Joined_ = false;
  unsigned long Iommu_ = 0;
};
