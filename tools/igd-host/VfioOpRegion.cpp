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

constexpr const char *kContainer = "/dev/vfio/vfio";
constexpr uint32_t kOpRegionType = VFIO_REGION_TYPE_PCI_VENDOR_TYPE | 0x8086;
constexpr uint32_t kOpRegionSubtype = VFIO_REGION_SUBTYPE_INTEL_IGD_OPREGION;
// A region's information with its capabilities is a few dozen bytes; a chain longer than this
// is no chain.
constexpr uint32_t kMaxInfoSize = 4096;
constexpr unsigned kMaxCapabilities = 64;

std::string Reason(long Result) {
  return std::strerror(static_cast<int>(-Result));
}

// Every descriptor opened on the way, closed in the reverse order when the read ends.
class Opened {
public:
  explicit Opened(VfioKernel &Kernel) : Kernel_(Kernel) {}
  ~Opened() {
    for (auto Descriptor = Descriptors_.rbegin(); Descriptor != Descriptors_.rend(); ++Descriptor) {
      Kernel_.Close(*Descriptor);
    }
  }
  Opened(const Opened &) = delete;
  Opened &operator=(const Opened &) = delete;
  void Keep(int Descriptor) { Descriptors_.push_back(Descriptor); }

private:
  VfioKernel &Kernel_;
  std::vector<int> Descriptors_;
};

struct Region {
  bool Found = false;
  uint64_t Size = 0;
  uint64_t Offset = 0;
};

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

Region FindOpRegion(VfioKernel &Kernel, int Device, uint32_t Regions, std::string &Error) {
  std::vector<uint8_t> Info;
  for (uint32_t Index = VFIO_PCI_NUM_REGIONS; Index < Regions; Index++) {
    const long Result = RegionInfo(Kernel, Device, Index, Info);
    if (Result < 0) {
      Error =
          "VFIO_DEVICE_GET_REGION_INFO of region " + std::to_string(Index) + ": " + Reason(Result);
      return {};
    }
    if (HasOpRegionType(Info)) {
      return {true, bytes::Get<uint64_t>(Info, offsetof(vfio_region_info, size)),
              bytes::Get<uint64_t>(Info, offsetof(vfio_region_info, offset))};
    }
  }
  Error = "the vfio device has no IGD OpRegion region (the host's firmware gave the IGD no "
          "OpRegion)";
  return {};
}

std::string ReadRegion(VfioKernel &Kernel, int Device, const Region &Found,
                       std::vector<uint8_t> &Bytes) {
  if (Found.Size > cli::kMaxInputSize) {
    return "the OpRegion region holds " + cli::Hex(Found.Size) + " bytes, more than an OpRegion";
  }
  Bytes.assign(Found.Size, 0);
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const long Count =
        Kernel.ReadAt(Device, Bytes.data() + Done, Bytes.size() - Done, Found.Offset + Done);
    if (Count == -EINTR) {
      continue;
    }
    if (Count <= 0) {
      Bytes.clear();
      return Count < 0 ? "reading the OpRegion region: " + Reason(Count)
                       : "the OpRegion region ended after " + std::to_string(Done) + " of " +
                             cli::Counted(Found.Size, "byte");
    }
    Done += static_cast<size_t>(Count);
  }
  return {};
}

// Joins the group to a new container with a type 1 IOMMU, which the kernel asks before it hands
// out a device of the group.
std::string JoinContainer(VfioKernel &Kernel, const RootFiles &Root, Opened &Files, int Group,
                          const std::string &GroupPath) {
  const int Container = Kernel.Open(Root.Path(kContainer));
  if (Container < 0) {
    return std::string("cannot open ") + kContainer + ": " + Reason(Container);
  }
  Files.Keep(Container);
  long Result = Kernel.Ioctl(Container, VFIO_GET_API_VERSION, 0);
  if (Result < 0) {
    return std::string(kContainer) + ": VFIO_GET_API_VERSION: " + Reason(Result);
  }
  if (Result != VFIO_API_VERSION) {
    return std::string(kContainer) + " speaks vfio API version " + std::to_string(Result) +
           ", not " + std::to_string(VFIO_API_VERSION);
  }
  vfio_group_status Status = {};
  Status.argsz = sizeof(Status);
  Result = Kernel.Ioctl(Group, VFIO_GROUP_GET_STATUS, reinterpret_cast<uintptr_t>(&Status));
  if (Result < 0) {
    return GroupPath + ": VFIO_GROUP_GET_STATUS: " + Reason(Result);
  }
  if ((Status.flags & VFIO_GROUP_FLAGS_VIABLE) == 0) {
    return GroupPath + ": the group is not viable: bind every device of the group to vfio-pci";
  }
  Result = Kernel.Ioctl(Group, VFIO_GROUP_SET_CONTAINER, reinterpret_cast<uintptr_t>(&Container));
  if (Result < 0) {
    return GroupPath + ": VFIO_GROUP_SET_CONTAINER: " + Reason(Result);
  }
  const unsigned long Iommu = Kernel.Ioctl(Container, VFIO_CHECK_EXTENSION, VFIO_TYPE1v2_IOMMU) > 0
                                  ? VFIO_TYPE1v2_IOMMU
                                  : VFIO_TYPE1_IOMMU;
  Result = Kernel.Ioctl(Container, VFIO_SET_IOMMU, Iommu);
  return Result < 0 ? std::string(kContainer) + ": VFIO_SET_IOMMU: " + Reason(Result) : "";
}

// What a stand-in may hold: an OpRegion region is 8 KiB and a raw VBT of a few dozen KiB.
constexpr FileLimit kStandInRegion = {uint64_t{1024} * 1024, "an OpRegion region"};

} // namespace

std::string GroupFileProblem(const RootFiles &Root, const std::string &GroupPath) {
  if (std::string Missing = Root.Missing(GroupPath); !Missing.empty()) {
    return Missing;
  }
  const unsigned Type = Root.Type(GroupPath);
  if (Type == S_IFCHR || IsStandInGroup(Root, GroupPath)) {
    return {};
  }
  return GroupPath + " is not a character device, as the kernel's vfio group is";
}

bool IsStandInGroup(const RootFiles &Root, const std::string &GroupPath) {
  return !Root.HostsOwn() && Root.Type(GroupPath) == S_IFREG;
}

VfioRead ReadStandInOpRegion(const RootFiles &Root, const std::string &GroupPath) {
  VfioRead Read;
  std::optional<std::vector<uint8_t>> Bytes = Root.Bytes(GroupPath, kStandInRegion, Read.Error);
  if (Bytes && Bytes->empty()) {
    Read.Error = "the vfio device has no IGD OpRegion region (the host's firmware gave the IGD "
                 "no OpRegion)";
  } else if (Bytes) {
    Read.Bytes = std::move(*Bytes);
  }
  return Read;
}

VfioRead ReadOpRegionThroughVfio(VfioKernel &Kernel, const RootFiles &Root, unsigned GroupNumber,
                                 const std::string &Address) {
  VfioRead Read;
  Opened Files(Kernel);
  const std::string GroupPath = "/dev/vfio/" + std::to_string(GroupNumber);
  const int Group = Kernel.Open(Root.Path(GroupPath));
  if (Group < 0) {
    Read.Error = "cannot open " + GroupPath + ": " + Reason(Group) +
                 (Group == -EBUSY ? " (a VM or another program holds the group)" : "");
    return Read;
  }
  Files.Keep(Group);
  Read.Error = JoinContainer(Kernel, Root, Files, Group, GroupPath);
  if (!Read.Error.empty()) {
    return Read;
  }
  const long Device =
      Kernel.Ioctl(Group, VFIO_GROUP_GET_DEVICE_FD, reinterpret_cast<uintptr_t>(Address.c_str()));
  if (Device < 0) {
    Read.Error = GroupPath + ": VFIO_GROUP_GET_DEVICE_FD " + Address + ": " + Reason(Device);
    return Read;
  }
  Files.Keep(static_cast<int>(Device));
  vfio_device_info Info = {};
  Info.argsz = sizeof(Info);
  const long Result = Kernel.Ioctl(static_cast<int>(Device), VFIO_DEVICE_GET_INFO,
                                   reinterpret_cast<uintptr_t>(&Info));
  if (Result < 0) {
    Read.Error = Address + ": VFIO_DEVICE_GET_INFO: " + Reason(Result);
    return Read;
  }
  const Region Found = FindOpRegion(Kernel, static_cast<int>(Device), Info.num_regions, Read.Error);
  if (Found.Found) {
    Read.Error = ReadRegion(Kernel, static_cast<int>(Device), Found, Read.Bytes);
  }
  return Read;
}

} // namespace igdhost
