// SPDX-License-Identifier: BSD-2-Clause
// The OpRegion read through vfio, as QEMU reads it: against a stand-in for the kernel's vfio
// calls, and against the running kernel where an IGD is bound to vfio-pci.
#include "HostFixtures.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "ToolRun.h"
#include "VfioStandIn.h"
#include "bytes/LittleEndianFields.h"
#include "igd-host/HostReader.h"
#include "igd-host/IgdHost.h"
#include "igd-host/VfioOpRegion.h"

#include <gtest/gtest.h>
#include <linux/vfio.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

namespace {

using hosts::Bytes;

constexpr unsigned kGroup = 7;
constexpr uint32_t kIntel = VFIO_REGION_TYPE_PCI_VENDOR_TYPE | 0x8086;

// What vfio exposes for an OpRegion 2.1 with a raw VBT: 8 KiB, then the raw VBT.
Bytes Exposed() {
  return fixtures::MakeRawOpRegion(0x2000, 0x1800);
}

// The regions from index 9 on: the host bridge's configuration (Intel's type, another subtype),
// a region without a type, then the OpRegion.
std::vector<StandInRegion> IgdRegions() {
  return {{kIntel, VFIO_REGION_SUBTYPE_INTEL_IGD_HOST_CFG, Bytes(256, 0x11)},
          {0, 0, Bytes(64, 0x22)},
          {kIntel, VFIO_REGION_SUBTYPE_INTEL_IGD_OPREGION, Exposed()}};
}

TEST(IgdHostVfio, ReadsTheOpRegionRegionAsQemuDoes) {
  struct Case {
    const char *Name;
    std::function<void(VfioStandIn &)> Arrange;
    std::string Error; // empty: the OpRegion's bytes are read
  } Cases[] = {
      {"the OpRegion after two other regions", [](VfioStandIn &) {}, ""},
      {"reads of 100 bytes at a time", [](VfioStandIn &Kernel) { Kernel.ReadPiece = 100; }, ""},
      {"a group that is not viable", [](VfioStandIn &Kernel) { Kernel.Viable = false; },
       "/dev/vfio/7: the group is not viable: bind every device of the group to vfio-pci"},
      {"a group a VM holds", [](VfioStandIn &Kernel) { Kernel.Busy = true; },
       "cannot open /dev/vfio/7: Device or resource busy (a VM or another program holds the "
       "group)"},
      {"a read that fails halfway", [](VfioStandIn &Kernel) { Kernel.ReadFailsAt = 0x3000; },
       "reading the OpRegion region: Input/output error"},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    VfioStandIn Kernel(kGroup, "0000:00:02.0", IgdRegions());
    One.Arrange(Kernel);
    result::Result<Bytes> Read =
        igdhost::ReadOpRegionThroughVfio(Kernel, igdhost::RootFiles("/"), kGroup, "0000:00:02.0");
    EXPECT_EQ(Read.Reason(), One.Error);
    EXPECT_EQ(Read.Ok(), One.Error.empty());
    EXPECT_TRUE(!Read || *Read == Exposed());
    EXPECT_TRUE(Kernel.OpenDescriptors().empty()) << "every descriptor is closed again";
    if (One.Error.empty()) {
      EXPECT_EQ(Kernel.Iommu(), static_cast<unsigned long>(VFIO_TYPE1v2_IOMMU));
    }
  }
}

TEST(IgdHostVfio, DevicesWithoutAnOpRegionRegion) {
  StandInRegion Looping = {kIntel, VFIO_REGION_SUBTYPE_INTEL_IGD_HOST_CFG, Bytes(256, 0), true};
  struct Case {
    const char *Name;
    std::string Address;
    std::vector<StandInRegion> Regions;
    std::string Error;
  } Cases[] = {
      {"no region of the OpRegion's type",
       "0000:00:02.0",
       {IgdRegions()[0], IgdRegions()[1]},
       "the vfio device has no IGD OpRegion region (the host's firmware gave the IGD no "
       "OpRegion)"},
      {"a capability chain that points at itself",
       "0000:00:02.0",
       {Looping},
       "the vfio device has no IGD OpRegion region (the host's firmware gave the IGD no "
       "OpRegion)"},
      {"a group whose device is another", "0000:00:02.1", IgdRegions(),
       "/dev/vfio/7: VFIO_GROUP_GET_DEVICE_FD 0000:00:02.0: No such device"},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    VfioStandIn Kernel(kGroup, One.Address, One.Regions);
    result::Result<Bytes> Read =
        igdhost::ReadOpRegionThroughVfio(Kernel, igdhost::RootFiles("/"), kGroup, "0000:00:02.0");
    EXPECT_FALSE(Read.Ok());
    EXPECT_EQ(Read.Reason(), One.Error);
    EXPECT_TRUE(Kernel.OpenDescriptors().empty());
  }
}

class IgdHostVfioCommand : public ScratchDirectoryTest {};

// igd-host opregion on a host whose IGD vfio-pci drives, the stand-in answering for the kernel.
TEST_F(IgdHostVfioCommand, WritesTheRegionsBytes) {
  fixtures::HostSpec Spec = hosts::Igd(0x4680, "vfio-pci");
  Spec.Functions[0].Group = kGroup;
  const std::string Root = Path("root");
  fixtures::MakeHostTree(Root, Spec);
  // A character device where the tree's stand-in file was: the kernel's path, not the file's.
  const std::string Group = Root + "/dev/vfio/" + std::to_string(kGroup);
  std::filesystem::remove(Group);
  std::filesystem::create_symlink("/dev/null", Group);
  VfioStandIn Kernel(kGroup, "0000:00:02.0", IgdRegions());
  Kernel.Root = Root;
  std::ostringstream Out;
  std::ostringstream Err;
  const int Status = igdhost::RunIgdHost({"opregion", "--root", Root, "-o", Path("opregion.bin")},
                                         {"", Kernel}, Out, Err);
  EXPECT_EQ(Status, 0) << Err.str();
  EXPECT_EQ(Err.str(), "");
  EXPECT_EQ(Out.str().substr(0, Out.str().find('\n')),
            "igd-host: read the OpRegion of 0000:00:02.0 from the vfio device (/dev/vfio/7), as "
            "QEMU reads it");
  EXPECT_TRUE(Read("opregion.bin") == Exposed());
}

// Where this machine's IGD is bound to vfio-pci, the running kernel's region must follow the
// rules the tool applies to i915's files: 8 KiB, then a raw VBT that RVDA 0x2000 names, in a
// version of at least 2.1.
TEST(IgdHostVfio, RunningKernelWhereAnIgdIsBoundToVfio) {
  const igdhost::RootFiles Host("/");
  const igdhost::HostFacts Facts = igdhost::ReadHost(Host);
  if (!Facts.Igd || Facts.Igd->Driver != "vfio-pci" || !Facts.Igd->IommuGroup) {
    GTEST_SKIP() << "no IGD at 0000:00:02.0 bound to vfio-pci on this machine: the vfio path is "
                    "checked against the stand-in only";
  }
  result::Result<Bytes> Read = igdhost::ReadOpRegionThroughVfio(
      igdhost::LinuxVfio(), Host, *Facts.Igd->IommuGroup, "0000:00:02.0");
  ASSERT_TRUE(Read) << Read.Reason();
  const Bytes &Region = *Read;
  ASSERT_GE(Region.size(), 0x2000u);
  EXPECT_EQ(std::memcmp(Region.data(), "IntelGraphicsMem", 16), 0);
  const uint64_t Rvda = bytes::Get<uint64_t>(Region, 0x3BA);
  if (Region.size() > 0x2000) {
    EXPECT_EQ(Rvda, 0x2000u);
    EXPECT_GE(bytes::Get<uint16_t>(Region, 0x16), 0x0201);
    EXPECT_EQ(bytes::Get<uint32_t>(Region, 0x3C2), Region.size() - 0x2000);
  } else {
    EXPECT_EQ(Rvda, 0u);
  }
}

} // namespace

namespace {

class IgdHostVfioStandIn : public ScratchDirectoryTest {};

// host-fixture's vfio hosts as users run them: opregion reads the tree's stand-in for the vfio
// device, byte for byte, and the dry run that check prescribes passes the file.
TEST_F(IgdHostVfioStandIn, OpRegionOfTheFixturesVfioHosts) {
  for (const char *Host : {"gen9-vfio", "gen12-vfio"}) {
    SCOPED_TRACE(Host);
    const std::string Root = Path(Host);
    ASSERT_EQ(RunTool(HOST_FIXTURE_EXE, {Host, Root}).ExitStatus, 0);
    const std::string File = Path(std::string(Host) + ".bin");
    ToolRun Run = RunTool(IGD_HOST_EXE, {"opregion", "--root", Root, "-o", File});
    EXPECT_EQ(Run.ExitStatus, 0) << Run.Err;
    EXPECT_EQ(FirstLine(Run.Out), "igd-host: read the OpRegion of 0000:00:02.0 from the stand-in "
                                  "for the vfio device (/dev/vfio/1) of the tree");
    EXPECT_TRUE(Read(std::string(Host) + ".bin") == Read(std::string(Host) + "/dev/vfio/1"));
    ToolRun Check = RunTool(IGD_HOST_EXE, {"check", "--root", Root, "--json"});
    const size_t Step = Check.Out.find("\"check it: igd-dryrun ");
    ASSERT_NE(Step, std::string::npos) << Check.Out;
    std::istringstream Words(
        Check.Out.substr(Step + 11, Check.Out.find('"', Step + 1) - Step - 11));
    std::vector<std::string> DryRun;
    for (std::string Word; Words >> Word;) {
      DryRun.push_back(Word == "opregion.bin" ? File : Word);
    }
    ToolRun Judged =
        RunTool(IGD_DRYRUN_EXE, std::vector<std::string>(DryRun.begin() + 1, DryRun.end()));
    EXPECT_EQ(Judged.ExitStatus, 0) << Joined(DryRun) << "\n" << Judged.Out << Judged.Err;
  }
}

} // namespace
