// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/VfioOpRegion.h"

#include "bytes/LittleEndianFields.h"
#include "cli/Files.h"
#include "cli/Text.h"

#include <linux/vfio.h>

#include <sys/stat.h>

#include <cstring>

namespace igdhost {
namespace {

// Reads the IGD's OpRegion through the kernel's vfio interface. The path is fixed by what vfio
// demands: open the group, join it to a container with an IOMMU, get the device's descriptor from
// the group, look through its regions for the one of the OpRegion type, and read that region
// whole. The first step to fail ends the read with an error text, and an empty text means success.
// Descriptors are handed to one Opened object as soon as they exist, so every early return closes
// them.
constexpr const char *kContainer = "/dev/vfio/vfio";
// The vendor flag is the top bit and the low bits hold Intel's PCI vendor ID, which makes
// 0x80008086.
constexpr uint32_t kOpRegionType = VFIO_REGION_TYPE_PCI_VENDOR_TYPE | 0x8086;
constexpr uint32_t kOpRegionSubtype = VFIO_REGION_SUBTYPE_INTEL_IGD_OPREGION;
// A region's information with its capabilities is a few dozen bytes; a chain longer than this
// is no chain.
constexpr uint32_t kMaxInfoSize = 4096;
// Ends the walk even when a capability's next offset leads back to an earlier one.
constexpr unsigned kMaxCapabilities = 64;

// Takes a failed result of VfioKernel, which is minus the errno: -16 is looked up as 16.
std::string Reason(long Result) {
  return std::strerror(static_cast<int>(-Result));
}

// Every descriptor opened on the way, closed in the reverse order when the read ends.
class Opened {
public:
  explicit Opened(VfioKernel &Kernel) : Kernel_(Kernel) {}
  ~Opened() {
    // The read keeps group, container and device in that order, so they close as device,
    // container, group.
    for (auto Descriptor = Descriptors_.rbegin(); Descriptor != Descriptors_.rend(); ++Descriptor) {
      Kernel_.Close(*Descriptor);
    }
  }
  // A copy would close the same descriptors a second time.
  Opened(const Opened &) = delete;
  Opened &operator=(const Opened &) = delete;
  void Keep(int Descriptor) { Descriptors_.push_back(Descriptor); }

private:
  VfioKernel &Kernel_;
  std::vector<int> Descriptors_;
};

struct Region {
  uint64_t Size = 0;
  uint64_t Offset = 0;
};

constexpr const char *kNoOpRegion =
    "the vfio device has no IGD OpRegion region (the host's firmware gave the IGD no OpRegion)";

// The type capability of a region's information, walked link by link inside Info.
bool HasOpRegionType(std::span<const uint8_t> Info) {
  const uint32_t Flags = bytes::Get<uint32_t>(Info, offsetof(vfio_region_info, flags));
  uint32_t At = bytes::Get<uint32_t>(Info, offsetof(vfio_region_info, cap_offset));
  if ((Flags & VFIO_REGION_INFO_FLAG_CAPS) == 0) {
    return false;
  }
  for (unsigned Count = 0; At != 0 && Count < kMaxCapabilities; Count++) {
    if (At < sizeof(vfio_region_info) ||
        !bytes::Inside(Info, At, sizeof(vfio_region_info_cap_type))) {
      return false;
    }
    const uint16_t Id = bytes::Get<uint16_t>(Info, At + offsetof(vfio_info_cap_header, id));
    if (Id == VFIO_REGION_INFO_CAP_TYPE &&
        bytes::Get<uint32_t>(Info, At + offsetof(vfio_region_info_cap_type, type)) ==
            kOpRegionType &&
        bytes::Get<uint32_t>(Info, At + offsetof(vfio_region_info_cap_type, subtype)) ==
            kOpRegionSubtype) {
      return true;
    }
    At = bytes::Get<uint32_t>(Info, At + offsetof(vfio_info_cap_header, next));
  }
  return false;
}

long AskRegionInfo(VfioKernel &Kernel, int Device, uint32_t Index, std::vector<uint8_t> &Info) {
  bytes::Put<uint32_t>(Info, offsetof(vfio_region_info, argsz), static_cast<uint32_t>(Info.size()));
  bytes::Put<uint32_t>(Info, offsetof(vfio_region_info, index), Index);
  return Kernel.Ioctl(Device, VFIO_DEVICE_GET_REGION_INFO,
                      reinterpret_cast<uintptr_t>(Info.data()));
}

// One region's information: asked with the bare record, and again with the room that the
// kernel says the region's capabilities need.
long RegionInfo(VfioKernel &Kernel, int Device, uint32_t Index, std::vector<uint8_t> &Info) {
  Info.assign(sizeof(vfio_region_info), 0);
  const long Result = AskRegionInfo(Kernel, Device, Index, Info);
  const uint32_t Wanted = bytes::Get<uint32_t>(Info, offsetof(vfio_region_info, argsz));
  if (Result < 0 || Wanted <= Info.size() || Wanted > kMaxInfoSize) {
    return Result;
  }
  Info.assign(Wanted, 0);
  return AskRegionInfo(Kernel, Device, Index, Info);
}

result::Result<Region> FindOpRegion(VfioKernel &Kernel, int Device, uint32_t Regions) {
  std::vector<uint8_t> Info;
  for (uint32_t Index = VFIO_PCI_NUM_REGIONS; Index < Regions; Index++) {
    const long Result = RegionInfo(Kernel, Device, Index, Info);
    if (Result < 0) {
      return result::Fail("VFIO_DEVICE_GET_REGION_INFO of region " + std::to_string(Index) + ": " +
                          Reason(Result));
    }
    if (HasOpRegionType(Info)) {
      return Region{bytes::Get<uint64_t>(Info, offsetof(vfio_region_info, size)),
                    bytes::Get<uint64_t>(Info, offsetof(vfio_region_info, offset))};
    }
  }
  return result::Fail(kNoOpRegion);
}

result::Result<std::vector<uint8_t>> ReadRegion(VfioKernel &Kernel, int Device,
                                                const Region &Found) {
  if (Found.Size > cli::kMaxInputSize) {
    return result::Fail("the OpRegion region holds " + cli::Hex(Found.Size) +
                        " bytes, more than an OpRegion");
  }
  std::vector<uint8_t> Bytes(Found.Size, 0);
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const long Count =
        Kernel.ReadAt(Device, Bytes.data() + Done, Bytes.size() - Done, Found.Offset + Done);
    if (Count == -EINTR) {
      continue;
    }
    if (Count <= 0) {
      return result::Fail(Count < 0 ? "reading the OpRegion region: " + Reason(Count)
                                    : "the OpRegion region ended after " + std::to_string(Done) +
                                          " of " + cli::Counted(Found.Size, "byte"));
    }
    Done += static_cast<size_t>(Count);
  }
  return Bytes;
}

// Joins the group to a new container with a type 1 IOMMU, which the kernel asks before it hands
// out a device of the group.
result::Result<void> JoinContainer(VfioKernel &Kernel, const RootFiles &Root, Opened &Files,
                                   int Group, const std::string &GroupPath) {
  const int Container = Kernel.Open(Root.Path(kContainer));
  if (Container < 0) {
    return result::Fail(std::string("cannot open ") + kContainer + ": " + Reason(Container));
  }
  Files.Keep(Container);
  long Result = Kernel.Ioctl(Container, VFIO_GET_API_VERSION, 0);
  if (Result < 0) {
    return result::Fail(std::string(kContainer) + ": VFIO_GET_API_VERSION: " + Reason(Result));
  }
  if (Result != VFIO_API_VERSION) {
    return result::Fail(std::string(kContainer) + " speaks vfio API version " +
                        std::to_string(Result) + ", not " + std::to_string(VFIO_API_VERSION));
  }
  vfio_group_status Status = {};
  Status.argsz = sizeof(Status);
  Result = Kernel.Ioctl(Group, VFIO_GROUP_GET_STATUS, reinterpret_cast<uintptr_t>(&Status));
  if (Result < 0) {
    return result::Fail(GroupPath + ": VFIO_GROUP_GET_STATUS: " + Reason(Result));
  }
  if ((Status.flags & VFIO_GROUP_FLAGS_VIABLE) == 0) {
    return result::Fail(GroupPath +
                        ": the group is not viable: bind every device of the group to vfio-pci");
  }
  Result = Kernel.Ioctl(Group, VFIO_GROUP_SET_CONTAINER, reinterpret_cast<uintptr_t>(&Container));
  if (Result < 0) {
    return result::Fail(GroupPath + ": VFIO_GROUP_SET_CONTAINER: " + Reason(Result));
  }
  const unsigned long Iommu = Kernel.Ioctl(Container, VFIO_CHECK_EXTENSION, VFIO_TYPE1v2_IOMMU) > 0
                                  ? VFIO_TYPE1v2_IOMMU
                                  : VFIO_TYPE1_IOMMU;
  Result = Kernel.Ioctl(Container, VFIO_SET_IOMMU, Iommu);
  if (Result < 0) {
    return result::Fail(std::string(kContainer) + ": VFIO_SET_IOMMU: " + Reason(Result));
  }
  return {};
}

// What a stand-in may hold: an OpRegion region is 8 KiB and a raw VBT of a few dozen KiB.
constexpr FileLimit kStandInRegion = {uint64_t{1024} * 1024, "an OpRegion region"};

} // namespace

std::optional<std::string> WhyGroupFileCannotServe(const RootFiles &Root,
                                                   const std::string &GroupPath) {
  if (std::string Missing = Root.Missing(GroupPath); !Missing.empty()) {
    return Missing;
  }
  const unsigned Type = Root.Type(GroupPath);
  if (Type == S_IFCHR || IsStandInGroup(Root, GroupPath)) {
    return std::nullopt;
  }
  return GroupPath + " is not a character device, as the kernel's vfio group is";
}

bool IsStandInGroup(const RootFiles &Root, const std::string &GroupPath) {
  return !Root.HostsOwn() && Root.Type(GroupPath) == S_IFREG;
}

result::Result<std::vector<uint8_t>> ReadStandInOpRegion(const RootFiles &Root,
                                                         const std::string &GroupPath) {
  std::string Error;
  std::optional<std::vector<uint8_t>> Bytes = Root.Bytes(GroupPath, kStandInRegion, Error);
  if (!Bytes) {
    return result::Fail(Error);
  }
  if (Bytes->empty()) {
    return result::Fail(kNoOpRegion);
  }
  return std::move(*Bytes);
}

result::Result<std::vector<uint8_t>> ReadOpRegionThroughVfio(VfioKernel &Kernel,
                                                             const RootFiles &Root,
                                                             unsigned GroupNumber,
                                                             const std::string &Address) {
  Opened Files(Kernel);
  const std::string GroupPath = "/dev/vfio/" + std::to_string(GroupNumber);
  const int Group = Kernel.Open(Root.Path(GroupPath));
  if (Group < 0) {
    return result::Fail("cannot open " + GroupPath + ": " + Reason(Group) +
                        (Group == -EBUSY ? " (a VM or another program holds the group)" : ""));
  }
  Files.Keep(Group);
  if (result::Result<void> Joined = JoinContainer(Kernel, Root, Files, Group, GroupPath); !Joined) {
    return Joined.Why();
  }
  const long Device =
      Kernel.Ioctl(Group, VFIO_GROUP_GET_DEVICE_FD, reinterpret_cast<uintptr_t>(Address.c_str()));
  if (Device < 0) {
    return result::Fail(GroupPath + ": VFIO_GROUP_GET_DEVICE_FD " + Address + ": " +
                        Reason(Device));
  }
  Files.Keep(static_cast<int>(Device));
  vfio_device_info Info = {};
  Info.argsz = sizeof(Info);
  const long Result = Kernel.Ioctl(static_cast<int>(Device), VFIO_DEVICE_GET_INFO,
                                   reinterpret_cast<uintptr_t>(&Info));
  if (Result < 0) {
    return result::Fail(Address + ": VFIO_DEVICE_GET_INFO: " + Reason(Result));
  }
  result::Result<Region> Found = FindOpRegion(Kernel, static_cast<int>(Device), Info.num_regions);
  if (!Found) {
    return Found.Why();
  }
  return ReadRegion(Kernel, static_cast<int>(Device), *Found);
}

} // namespace igdhost
