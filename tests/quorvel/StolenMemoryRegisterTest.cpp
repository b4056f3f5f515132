// SPDX-License-Identifier: BSD-2-Clause
// The IGD's stolen-memory register: the 32-bit BDSM at 0x5C for the devices of generations 6 to
// 9, the 64-bit base at 0xC0 for every other, on IGDs that QEMU presents as it does for their
// generation; and an IGD that has no stolen memory (a size of 0).
#include "QuorvelFixture.h"

#include "BdsmRegister.h"
#include "Igd.h"
#include "Pages.h"
#include "qemu-rules/QemuIgdRules.h"
#include "sim/QemuIgd.h"

namespace quorvel_test {
namespace {

constexpr UINT64 kStolenSize = 64 << 20;
constexpr UINT32 kBdsmHighOffset = IGD_BDSM64_OFFSET + 4;

using ConfigWrite = struct sim::PciConfigSpace::Write;

class StolenMemoryRegister : public QuorvelTest {
protected:
  // The IGD's writes at the three stolen-memory offsets, in order.
  static std::vector<ConfigWrite> BdsmWrites(const sim::PciIoDevice &Igd) {
    std::vector<ConfigWrite> Result;
    for (const auto &Write : Igd.Config->Writes()) {
      if (Write.Offset == IGD_BDSM_OFFSET || Write.Offset == IGD_BDSM64_OFFSET ||
          Write.Offset == kBdsmHighOffset) {
        Result.push_back(Write);
      }
    }
    return Result;
  }

  std::vector<sim::PhysicalMemory::Range> Stolen() const {
    return AllocationsOf(EfiReservedMemoryType);
  }
};

struct RegisterCase {
  const char *Name;
  UINT16 DeviceId;
  UINT32 Offset; // the register that must take the base
};

void PrintTo(const RegisterCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class RegisterChoice : public StolenMemoryRegister,
                       public ::testing::WithParamInterface<RegisterCase> {};

// Older devices get exactly one 32-bit write at 0x5C; all others one write of both halves at
// 0xC0 and nothing at 0x5C. Where QEMU emulates the register, it then holds the base.
TEST_P(RegisterChoice, TheBaseGoesToTheRegisterOfTheDevicesGeneration) {
  const RegisterCase &Case = GetParam();
  sim::PciIoDevice &Igd = AddIgd(Case.DeviceId);
  Install(Igd);
  AddOpRegion(0x1000);
  AddBdsmSize(kStolenSize);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  ASSERT_EQ(Stolen().size(), 1u);
  const UINT32 Base = static_cast<UINT32>(Stolen()[0].Start);
  if (Case.Offset == IGD_BDSM_OFFSET) {
    EXPECT_EQ(BdsmWrites(Igd), (std::vector<ConfigWrite>{{IGD_BDSM_OFFSET, 4, Base}}));
  } else {
    EXPECT_EQ(BdsmWrites(Igd),
              (std::vector<ConfigWrite>{{IGD_BDSM64_OFFSET, 4, Base}, {kBdsmHighOffset, 4, 0}}));
  }
  if (sim::QemuIgdGeneration(Case.DeviceId) != 0) {
    EXPECT_EQ(Igd.Config->Read(Case.Offset, 4), Base);
  }
}

const RegisterCase kRegisterCases[] = {
    {"Gen6SandyBridge", 0x0102, IGD_BDSM_OFFSET},
    {"Gen6SandyBridgeMobile", 0x0126, IGD_BDSM_OFFSET},
    {"Gen7IvyBridgeOrHaswell", 0x0412, IGD_BDSM_OFFSET},
    {"Gen7HaswellUlt", 0x0A16, IGD_BDSM_OFFSET},
    {"Gen7HaswellSdv", 0x0C02, IGD_BDSM_OFFSET},
    {"Gen7HaswellIrisPro", 0x0D22, IGD_BDSM_OFFSET},
    {"Gen7BayTrail", 0x0F31, IGD_BDSM_OFFSET},
    {"Gen8Broadwell", 0x1616, IGD_BDSM_OFFSET},
    {"Gen8CherryView", 0x22B0, IGD_BDSM_OFFSET},
    {"Gen9Skylake", 0x1912, IGD_BDSM_OFFSET},
    {"Gen9GeminiLake3100", 0x3185, IGD_BDSM_OFFSET},
    {"Gen9KabyLake", 0x5912, IGD_BDSM_OFFSET},
    {"Gen9CoffeeLake", 0x3E92, IGD_BDSM_OFFSET},
    {"Gen9CometLake", 0x9BC8, IGD_BDSM_OFFSET},
    {"Gen9Broxton0A84", 0x0A84, IGD_BDSM_OFFSET},
    {"Gen9Broxton1A84", 0x1A84, IGD_BDSM_OFFSET},
    {"Gen9Broxton1A85", 0x1A85, IGD_BDSM_OFFSET},
    {"Gen9GeminiLake5A84", 0x5A84, IGD_BDSM_OFFSET},
    {"Gen9GeminiLake5A85", 0x5A85, IGD_BDSM_OFFSET},
    {"NextToBroxtonIsUnknown", 0x1A86, IGD_BDSM64_OFFSET},
    {"Gen11IceLake", 0x8A52, IGD_BDSM64_OFFSET},
    {"Gen11ElkhartLake", 0x4571, IGD_BDSM64_OFFSET},
    {"Gen11JasperLake", 0x4E71, IGD_BDSM64_OFFSET},
    {"Gen12TigerLake", 0x9A49, IGD_BDSM64_OFFSET},
    {"Gen12RocketLake", 0x4C8A, IGD_BDSM64_OFFSET},
    {"Gen12AlderLake", 0x4680, IGD_BDSM64_OFFSET},
    {"Gen12RaptorLake", 0xA780, IGD_BDSM64_OFFSET},
    {"Gen12MeteorLake", 0x7D55, IGD_BDSM64_OFFSET},
    {"Gen12ArrowLake", 0xB640, IGD_BDSM64_OFFSET},
    {"UnknownLunarLake", 0x64A0, IGD_BDSM64_OFFSET},
    {"UnknownBytesSwapped", 0x923E, IGD_BDSM64_OFFSET},
    {"UnknownZero", 0x0000, IGD_BDSM64_OFFSET},
    {"UnknownAllOnes", 0xFFFF, IGD_BDSM64_OFFSET},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegisterChoice, ::testing::ValuesIn(kRegisterCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// One Pci.Write of two 32-bit elements, so that the device sees the whole base at once.
TEST_F(StolenMemoryRegister, SixtyFourBitBaseIsOneWriteOfBothHalves) {
  sim::PciIoDevice &Igd = AddIgd(0x4680);
  Install(Igd);
  AddBdsmSize(kStolenSize);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  const std::vector<sim::CallLog::Call> Writes = M.Calls.Of("PciIo.Pci.Write");
  ASSERT_EQ(Writes.size(), 1u);
  EXPECT_EQ(Writes[0].Arguments, (std::vector<UINT64>{reinterpret_cast<UINT64>(&Igd.Protocol),
                                                      EfiPciIoWidthUint32, IGD_BDSM64_OFFSET, 2}));
  ASSERT_EQ(Stolen().size(), 1u);
  EXPECT_EQ(Writes[0].Outputs, (std::vector<UINT64>{Stolen()[0].Start, 0}));
  EXPECT_EQ(Stolen()[0].Start % (1 << 20), 0u);
  EXPECT_EQ(Stolen()[0].Pages, BytesToPages(kStolenSize));
  EXPECT_EQ(Igd.Config->Read(IGD_BDSM64_OFFSET, 4), Stolen()[0].Start);
  EXPECT_EQ(Igd.Config->Read(kBdsmHighOffset, 4), 0u);
  EXPECT_TRUE(WritesTo(Igd, IGD_BDSM_OFFSET).empty());
}

TEST_F(StolenMemoryRegister, RefusedSixtyFourBitWriteFreesTheBlock) {
  sim::PciIoDevice &Igd = AddIgd(0x9A49);
  Install(Igd);
  AddOpRegion(0x1000);
  AddBdsmSize(kStolenSize);
  Igd.FailMember("Pci.Write", 2, EFI_DEVICE_ERROR);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  const std::vector<sim::CallLog::Call> Allocations = M.Calls.Of("AllocatePages");
  ASSERT_EQ(Allocations.size(), 2u);
  EXPECT_EQ(Allocations[1].Arguments[1], EfiReservedMemoryType);
  // The refused write is followed at once by the free of the whole block.
  const std::vector<sim::CallLog::Call> &Calls = M.Calls.All();
  ASSERT_GE(Calls.size(), 3u);
  const sim::CallLog::Call &Refused = Calls[Calls.size() - 3];
  const sim::CallLog::Call &Freed = Calls[Calls.size() - 2];
  EXPECT_EQ(Refused.Service, "PciIo.Pci.Write");
  EXPECT_EQ(Refused.Arguments[2], IGD_BDSM64_OFFSET);
  EXPECT_EQ(Freed.Service, "FreePages");
  EXPECT_EQ(Freed.Arguments[1], BytesToPages(kStolenSize));
  EXPECT_TRUE(Stolen().empty());
  EXPECT_TRUE(BdsmWrites(Igd).empty());
  EXPECT_EQ(WritesTo(Igd, IGD_ASLS_OFFSET).size(), 1u);
}

// QEMU's answer for an IGD it does not know: the OpRegion is all there is to place.
TEST_F(StolenMemoryRegister, StolenSizeZeroPlacesTheOpRegionOnly) {
  sim::PciIoDevice &Igd = AddIgd(0x64A0);
  Install(Igd);
  AddOpRegion(0x2001);
  AddBdsmSize(0);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(mBdsmSize, 0u);
  EXPECT_EQ(WritesTo(Igd, IGD_ASLS_OFFSET).size(), 1u);
  EXPECT_EQ(AllocationsOf(EfiACPIMemoryNVS).size(), 1u);
  EXPECT_TRUE(Stolen().empty());
  EXPECT_TRUE(BdsmWrites(Igd).empty());
  EXPECT_EQ(M.Calls.CountOf("AllocatePages"), 1u);
}

// An IGD that is not the host's primary display is placed like any other.
TEST_F(StolenMemoryRegister, OtherDisplayControllerAt0_2_0GetsBoth) {
  sim::PciIoDevice &Igd = AddIgd(0x4680, 0x038000);
  Install(Igd);
  AddOpRegion(0x1000);
  AddBdsmSize(kStolenSize);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(WritesTo(Igd, IGD_ASLS_OFFSET).size(), 1u);
  ASSERT_EQ(Stolen().size(), 1u);
  EXPECT_EQ(Igd.Config->Read(IGD_BDSM64_OFFSET, 4), Stolen()[0].Start);
}

// Quorvel's own list of the devices with the 32-bit register stays as it was built; QEMU's
// table of releases grows. Over every device ID, Quorvel writes the register of the generation
// that each release from 10.0 on gives the ID, wherever that release gives it one; for an ID no
// release knows, the 64-bit one, which every device made since takes. (9.2 matches Broxton on
// bits 11:0 and so takes 9A84 for generation 8 and 9A85 for 12, where 10.0 takes both for 9.)
TEST(BdsmRegisterList, AgreesWithEveryReleasesTableOverEveryDeviceId) {
  size_t Compared = 0;
  for (uint32_t Id = 0; Id <= 0xFFFF; Id++) {
    const auto DeviceId = static_cast<UINT16>(Id);
    const std::optional<int> Newest = qemurules::HardwareGeneration(DeviceId);
    ASSERT_EQ(BdsmRegisterOf(DeviceId), qemurules::RegisterOfGeneration(Newest.value_or(12)))
        << std::hex << Id;
    for (const qemurules::ReleaseRules &Release : qemurules::Releases()) {
      const std::optional<int> Given = qemurules::Generation(DeviceId, Release);
      if (Release.Version >= qemurules::Release{10, 0} && Given) {
        ASSERT_EQ(BdsmRegisterOf(DeviceId), qemurules::RegisterOfGeneration(*Given))
            << std::hex << Id << " in QEMU " << Release.Version.Text();
        Compared++;
      }
    }
  }
  EXPECT_GT(Compared, 0u);
}

} // namespace
} // namespace quorvel_test
