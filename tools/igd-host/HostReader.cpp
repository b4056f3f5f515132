// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/HostReader.h"

#include "IgdOpRegion.h"
#include "bytes/LittleEndianFields.h"
#include "cli/Numbers.h"
#include "igd-host/I915Debugfs.h"
#include "igd-host/PlatformReader.h"
#include "igd-host/VfioOpRegion.h"

#include <string>

namespace igdhost {
namespace {

// Gathers what the host's files say about its Intel display controllers into one HostFacts record.
// ReadHost lists the PCI devices and lets DisplayAt turn each address into a PciFunction or reject
// it; the one at kIgdAddress also becomes Host.Igd. Its bound driver then decides in FindOpRegion
// between debugfs and vfio, and only the debugfs way reads the OpRegion's header. The order
// matters, because ReadPlatform is handed the record that the earlier steps filled. A file that
// cannot be read leaves an empty value or a reason, and the reading goes on.
constexpr const char *kPciDevices = "/sys/bus/pci/devices";
constexpr const char *kIommuGroups = "/sys/kernel/iommu_groups";
constexpr uint64_t kGgcOffset = 0x50;
constexpr uint64_t kOpRegionVersionOffset = OPREGION_OVER_OFFSET + 2; // the major.minor half
constexpr FileLimit kConfigSpace = {4096, "a PCI configuration space"};
constexpr uint64_t kUserConfigSize = 64; // what a user other than root reads of it

// A sysfs number such as "0x8086"; none when the file does not hold one.
std::optional<uint32_t> HexAttribute(const RootFiles &Root, const std::string &Path) {
  std::optional<std::string> Text = Root.Text(Path);
  // rfind from position 0 can match only at the start, so this is a prefix test: "0x8086" passes,
  // "8086" gives none.
  if (!Text || Text->rfind("0x", 0) != 0) {
    return std::nullopt;
  }
  std::optional<uint64_t> Value = cli::ParseHex(*Text, 8);
  if (!Value) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(*Value);
}

// Takes the number from the name that the iommu_group link yields. The cap of nine digits holds
// the value to 999999999, which fits a 32-bit unsigned, and together with the digits-only test it
// keeps stoul from throwing.
std::optional<unsigned> GroupNumber(const RootFiles &Root, const std::string &Device) {
  std::optional<std::string> Name = Root.LinkName(Device + "/iommu_group");
  if (!Name || Name->empty() || Name->size() > 9 ||
      Name->find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<unsigned>(std::stoul(*Name));
}

// The function at Address when it is an Intel display controller (class 0x03xxxx).
std::optional<PciFunction> DisplayAt(const RootFiles &Root, const std::string &Address) {
  const std::string Device = std::string(kPciDevices) + "/" + Address;
  std::optional<uint32_t> Vendor = HexAttribute(Root, Device + "/vendor");
  std::optional<uint32_t> Class = HexAttribute(Root, Device + "/class");
  std::optional<uint32_t> Id = HexAttribute(Root, Device + "/device");
  // An optional without a value differs from kIntelVendorId, so a missing vendor is rejected here
  // too. The shift leaves the base class: 0x030000 and 0x038000 both give 0x03. The bound on Id
  // keeps the cast below from cutting bits off.
  if (Vendor != cli::kIntelVendorId || !Class || (*Class >> 16) != 0x03 || !Id || *Id > 0xFFFF) {
    return std::nullopt;
  }
  PciFunction Function;
  Function.Address = Address;
  Function.Vendor = cli::kIntelVendorId;
  Function.Device = static_cast<uint16_t>(*Id);
  Function.Class = *Class;
  Function.Driver = Root.LinkName(Device + "/driver", Function.DriverError).value_or("");
  Function.IommuGroup = GroupNumber(Root, Device);
  Function.PhysicalFunction = Root.LinkName(Device + "/physfn").value_or("");
  std::optional<std::vector<uint8_t>> Config =
      Root.Bytes(Device + "/config", kConfigSpace, Function.GgcProblem);
  // The two bytes at 0x50 need a file of at least 82 bytes. When the read itself fails, neither
  // branch runs and GgcProblem keeps what Root.Bytes put there.
  if (Config && bytes::Inside(*Config, kGgcOffset, 2)) {
    Function.Ggc = bytes::Get<uint16_t>(*Config, kGgcOffset);
  } else if (Config) {
    // Without root, the config file holds the first 64 bytes only.
    Function.GgcProblem = Config->size() == kUserConfigSize
                              ? "a user other than root reads 64 bytes of " + Device +
                                    "/config: igd-host reads it as root"
                              : Device + "/config holds " + std::to_string(Config->size()) +
                                    " bytes, too few to reach it";
  }
  return Function;
}

void ReadOpRegionHeader(const RootFiles &Root, OpRegionAccess &Access) {
  std::string Error;
  std::optional<std::vector<uint8_t>> Header =
      Root.Bytes(Access.Where + "/i915_opregion", kI915OpRegionFile, Error);
  // One bounds test serves the three reads below, so RVDS has to be the field that ends last. On
  // failure Source is emptied again, which marks the OpRegion as unreadable, while Where still
  // names the directory.
  if (!Header || !bytes::Inside(*Header, OPREGION_RVDS_OFFSET, 4)) {
    Access.Source.clear();
    Access.Why =
        Header ? Access.Where + "/i915_opregion is too short for an OpRegion header" : Error;
    return;
  }
  Access.Version = bytes::Get<uint16_t>(*Header, kOpRegionVersionOffset);
  Access.Rvda = bytes::Get<uint64_t>(*Header, OPREGION_RVDA_OFFSET);
  Access.Rvds = bytes::Get<uint32_t>(*Header, OPREGION_RVDS_OFFSET);
  // A failed read here leaves only I915VbtSize unset: the header fields and Source stand, and the
  // error is dropped.
  if (std::optional<std::vector<uint8_t>> Vbt =
          Root.Bytes(Access.Where + "/i915_vbt", kI915VbtFile, Error)) {
    Access.I915VbtSize = Vbt->size();
  }
}

OpRegionAccess FindOpRegion(const RootFiles &Root, const PciFunction &Igd) {
  OpRegionAccess Access;
  if (Igd.Driver == "i915") {
    I915Debugfs Found = FindI915Debugfs(Root, Igd.Address);
    Access.Where = Found.Dir;
    Access.Why = Found.Why;
    if (!Found.Dir.empty()) {
      Access.Source = "debugfs";
      ReadOpRegionHeader(Root, Access);
    }
  } else if (Igd.Driver == "vfio-pci") {
    // The optional is tested for presence, not for its number, so group 0 gives /dev/vfio/0.
    const std::string Group =
        Igd.IommuGroup ? "/dev/vfio/" + std::to_string(*Igd.IommuGroup) : std::string();
    if (Group.empty()) {
      Access.Why = "the IGD has no IOMMU group, so vfio cannot reach it";
    } else if (std::optional<std::string> Problem = WhyGroupFileCannotServe(Root, Group)) {
      Access.Why = *Problem;
    } else {
      Access.Source = "vfio";
      Access.Where = Group;
    }
  } else if (!Igd.DriverError.empty()) {
    // Tested before the empty Driver below, because Driver is empty in both cases.
    Access.Why = "the IGD's driver is unknown: " + Igd.DriverError;
  } else if (Igd.Driver.empty()) {
    Access.Why = "no driver is bound to the IGD: igd-host reads the OpRegion through i915's "
                 "debugfs or through vfio-pci";
  } else {
    Access.Why = Igd.Driver + " drives the IGD: igd-host reads the OpRegion through i915's "
                              "debugfs or through vfio-pci";
  }
  return Access;
}

} // namespace

HostFacts ReadHost(const RootFiles &Root) {
  HostFacts Host;
  for (const std::string &Address : Root.List(kPciDevices).value_or(std::vector<std::string>{})) {
    if (std::optional<PciFunction> Display = DisplayAt(Root, Address)) {
      Host.Displays.push_back(*Display);
      if (Address == kIgdAddress) {
        Host.Igd = *Display;
      }
    }
  }
  std::optional<std::vector<std::string>> Groups = Root.List(kIommuGroups);
  Host.IommuOn = Groups && !Groups->empty();
  if (Host.Igd && Host.Igd->IommuGroup) {
    const std::string Members =
        std::string(kIommuGroups) + "/" + std::to_string(*Host.Igd->IommuGroup) + "/devices";
    Host.GroupMembers = Root.List(Members).value_or(std::vector<std::string>{});
  }
  Host.Cmdline = Root.Text("/proc/cmdline").value_or("");
  Host.KernelRelease = Root.Text("/proc/sys/kernel/osrelease").value_or("");
  if (Host.Igd) {
    Host.OpRegion = FindOpRegion(Root, *Host.Igd);
  }
  Host.Platform = ReadPlatform(Root, Host);
  // Asked for last, so that refusals met by the reads above can be in the list.
  Host.Unreadable = Root.Refused();
  return Host;
}

} // namespace igdhost
