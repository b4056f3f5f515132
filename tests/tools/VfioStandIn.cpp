// SPDX-License-Identifier: BSD-2-Clause
#include "VfioStandIn.h"

#include <linux/vfio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Emulates, in memory, the steps a vfio client takes from container to region data. Open hands out
// fixed descriptor numbers and records them in Open_, and Ioctl routes each request by descriptor
// to the container, group or device handler. The handlers share Joined_ and Iommu_, so calls must
// come in order: join the group to the container, set an IOMMU, fetch the device descriptor, then
// query regions and read. RegionInfo puts a region's index into the high bits of its offset, and
// ReadAt takes it back out. Failures are returned as negative errno values.
constexpr int kContainer = 10;
constexpr int kGroup = 11;
constexpr int kDevice = 12;
// Each region's place in the device file, as vfio-pci lays them out: the index in the high bits.
constexpr uint64_t kRegionShift = 40;

} // namespace

VfioStandIn::VfioStandIn(unsigned Group, std::string Address, std::vector<StandInRegion> Regions)
    : Group_(Group), Address_(std::move(Address)), Regions_(std::move(Regions)) {}

int VfioStandIn::Open(const std::string &Path) {
  if (Path == Root + "/dev/vfio/vfio") {
    Open_.insert(kContainer);
    return kContainer;
  }
  if (Path != Root + "/dev/vfio/" + std::to_string(Group_)) {
    return -ENOENT;
  }
  if (Busy) {
    return -EBUSY;
  }
  Open_.insert(kGroup);
  return kGroup;
}

void VfioStandIn::Close(int Descriptor) {
  // Joined_ and Iommu_ outlast a close: a group opened again on the same object still counts as
  // joined.
  Open_.erase(Descriptor);
}

long VfioStandIn::Ioctl(int Descriptor, unsigned long Request, uintptr_t Argument) {
  // Open_ can hold only the three fixed numbers, so past this check the default case below is the
  // device.
  if (Open_.count(Descriptor) == 0) {
    return -EBADF;
  }
  switch (Descriptor) {
  case kContainer:
    return ContainerCall(Request, Argument);
  case kGroup:
    return GroupCall(Request, Argument);
  default:
    return DeviceCall(Request, Argument);
  }
}

long VfioStandIn::ContainerCall(unsigned long Request, uintptr_t Argument) {
  switch (Request) {
  case VFIO_GET_API_VERSION:
    return VFIO_API_VERSION;
  case VFIO_CHECK_EXTENSION:
    return Argument == VFIO_TYPE1_IOMMU || Argument == VFIO_TYPE1v2_IOMMU ? 1 : 0;
  case VFIO_SET_IOMMU:
    // The container takes an IOMMU once a group has joined it.
    if (!Joined_ || (Argument != VFIO_TYPE1_IOMMU && Argument != VFIO_TYPE1v2_IOMMU)) {
      return -EINVAL;
    }
    Iommu_ = Argument;
    return 0;
  default:
    return -ENOTTY;
  }
}

long VfioStandIn::GroupCall(unsigned long Request, uintptr_t Argument) {
  switch (Request) {
  case VFIO_GROUP_GET_STATUS: {
    auto *Status = reinterpret_cast<vfio_group_status *>(Argument);
    if (Status->argsz < sizeof(*Status)) {
      return -EINVAL;
    }
    Status->flags =
        (Viable ? VFIO_GROUP_FLAGS_VIABLE : 0) | (Joined_ ? VFIO_GROUP_FLAGS_CONTAINER_SET : 0);
    return 0;
  }
  case VFIO_GROUP_SET_CONTAINER:
    if (!Viable || Joined_ || *reinterpret_cast<const int *>(Argument) != kContainer) {
      return -EINVAL;
    }
    Joined_ = true;
    return 0;
  case VFIO_GROUP_GET_DEVICE_FD:
    // A nonzero Iommu_ implies a joined group, because VFIO_SET_IOMMU refuses until Joined_ is
    // set.
    if (!Viable || Iommu_ == 0) {
      return -EINVAL;
    }
    if (reinterpret_cast<const char *>(Argument) != Address_) {
      return -ENODEV;
    }
    Open_.insert(kDevice);
    return kDevice;
  default:
    return -ENOTTY;
  }
}

long VfioStandIn::DeviceCall(unsigned long Request, uintptr_t Argument) {
  if (Request == VFIO_DEVICE_GET_INFO) {
    auto *Info = reinterpret_cast<vfio_device_info *>(Argument);
    // Only the members through num_irqs are required, so a caller whose argsz ends there is
    // accepted even if the struct has later members.
    if (Info->argsz < offsetof(vfio_device_info, num_irqs) + sizeof(Info->num_irqs)) {
      return -EINVAL;
    }
    Info->flags = VFIO_DEVICE_FLAGS_PCI | VFIO_DEVICE_FLAGS_RESET;
    Info->num_regions = VFIO_PCI_NUM_REGIONS + static_cast<uint32_t>(Regions_.size());
    Info->num_irqs = VFIO_PCI_NUM_IRQS;
    return 0;
  }
  return Request == VFIO_DEVICE_GET_REGION_INFO ? RegionInfo(Argument) : -ENOTTY;
}

long VfioStandIn::RegionInfo(uintptr_t Argument) const {
  auto *Info = reinterpret_cast<vfio_region_info *>(Argument);
  if (Info->argsz < sizeof(vfio_region_info)) {
    return -EINVAL;
  }
  const uint32_t Index = Info->index;
  const uint32_t Given = Info->argsz;
  // Clears everything after argsz, including the index, which is why index and argsz are saved
  // first. The fixed PCI regions thus report size 0 and no flags.
  std::memset(reinterpret_cast<uint8_t *>(Info) + sizeof(uint32_t), 0,
              sizeof(vfio_region_info) - sizeof(uint32_t));
  Info->index = Index;
  Info->offset = uint64_t{Index} << kRegionShift;
  if (Index < VFIO_PCI_NUM_REGIONS) {
    return 0; // BARs, ROM, configuration space, VGA: not what is looked for here
  }
  if (Index >= VFIO_PCI_NUM_REGIONS + Regions_.size()) {
    return -EINVAL;
  }
  const StandInRegion &Region = Regions_[Index - VFIO_PCI_NUM_REGIONS];
  Info->flags = VFIO_REGION_INFO_FLAG_READ;
  Info->size = Region.Bytes.size();
  if (Region.Type == 0) {
    return 0;
  }
  const uint32_t Needed = sizeof(vfio_region_info) + sizeof(vfio_region_info_cap_type);
  Info->flags |= VFIO_REGION_INFO_FLAG_CAPS;
  // The two structs take 32 and 16 bytes: a caller that passes 32 gets argsz 48 back with
  // cap_offset still 0, and has to ask again with the larger buffer.
  if (Given < Needed) {
    Info->argsz = Needed; // the caller learns the size it needs, and gets no chain
    return 0;
  }
  Info->cap_offset = sizeof(vfio_region_info);
  auto *Type = reinterpret_cast<vfio_region_info_cap_type *>(reinterpret_cast<uint8_t *>(Info) +
                                                             sizeof(vfio_region_info));
  Type->header.id = VFIO_REGION_INFO_CAP_TYPE;
  Type->header.version = 1;
  // Links count from the start of the region info, and 0 ends the chain.
  Type->header.next = Region.CapabilityLoops ? static_cast<uint32_t>(sizeof(vfio_region_info)) : 0;
  Type->type = Region.Type;
  Type->subtype = Region.Subtype;
  return 0;
}

long VfioStandIn::ReadAt(int Descriptor, void *Buffer, size_t Size, uint64_t Offset) {
  const uint64_t Index = Offset >> kRegionShift;
  if (Descriptor != kDevice || Open_.count(kDevice) == 0) {
    return -EBADF;
  }
  if (Index < VFIO_PCI_NUM_REGIONS || Index >= VFIO_PCI_NUM_REGIONS + Regions_.size()) {
    return -EINVAL;
  }
  const std::vector<uint8_t> &Bytes = Regions_[Index - VFIO_PCI_NUM_REGIONS].Bytes;
  const uint64_t At = Offset & ((uint64_t{1} << kRegionShift) - 1);
  // A read that crosses the failure point is cut short there, and the next one fails. With
  // ReadFailsAt 0x100, reading 0x80 bytes at 0xC0 gives at most 0x40, and reading on at 0x100
  // gives -EIO.
  if (ReadFailsAt >= 0 && At + Size > static_cast<uint64_t>(ReadFailsAt)) {
    if (At >= static_cast<uint64_t>(ReadFailsAt)) {
      return -EIO;
    }
    Size = static_cast<size_t>(ReadFailsAt - static_cast<long>(At));
  }
  // Reading at or past the end gives 0 bytes, and the subtraction below cannot wrap.
  if (At >= Bytes.size()) {
    return 0;
  }
  const size_t Count = std::min({Size, ReadPiece, static_cast<size_t>(Bytes.size() - At)});
  std::memcpy(Buffer, Bytes.data() + At, Count);
  return static_cast<long>(Count);
}
