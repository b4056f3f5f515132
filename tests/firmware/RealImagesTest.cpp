// SPDX-License-Identifier: BSD-2-Clause
// The reader on real firmware built by others: Debian's OVMF images (x86-64, their DXE drivers
// in an LZMA section) and its ArmVirtQemu image (AArch64, with TE images), checked image by
// image against UEFIExtract.
#include "DebianFirmware.h"
#include "ImageSets.h"
#include "ScratchDirectory.h"
#include "firmware/FirmwareScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

struct RealImage {
  const char *Name;
  const char *Path;
};

void PrintTo(const RealImage &Row, std::ostream *Out) {
  *Out << Row.Name;
}

// The .ms variants of the ovmf package are links to the secboot images.
const RealImage kRealImages[] = {
    {"OvmfCode", "/usr/share/OVMF/OVMF_CODE.fd"},
    {"OvmfCodeSecboot", "/usr/share/OVMF/OVMF_CODE.secboot.fd"},
    {"OvmfCode4M", "/usr/share/OVMF/OVMF_CODE_4M.fd"},
    {"OvmfCode4MSecboot", "/usr/share/OVMF/OVMF_CODE_4M.secboot.fd"},
    {"QemuEfiAArch64", "/usr/share/qemu-efi-aarch64/QEMU_EFI.fd"},
};

class RealImages : public ScratchDirectoryTest, public testing::WithParamInterface<RealImage> {};

TEST_P(RealImages, EveryImageIsTheBodyUefiExtractFindsInTheSameFile) {
  std::vector<uint8_t> File = ReadFileBytes(GetParam().Path);
  if (File.empty() && !debian::Shipped(GetParam().Path)) {
    GTEST_SKIP() << "no installed package ships " << GetParam().Path
                 << " (Debian 13's ovmf has only the 4 MiB images)";
  }
  ASSERT_FALSE(File.empty()) << GetParam().Path << " is missing (scripts/install-deps)";
  firmware::ScanResult Scan = firmware::ScanFirmware(File);
  for (const firmware::Finding &Problem : Scan.Problems) {
    ADD_FAILURE() << Problem.Path << ": " << Problem.Message;
  }
  EXPECT_FALSE(Scan.LimitHit);
  std::vector<ImageKey> Ours = Keys(Scan.Images);
  std::vector<ImageKey> Theirs = Keys(oracle::UefiExtractImages(File, Directory()));
  ASSERT_FALSE(Theirs.empty());
  EXPECT_EQ(Ours.size(), Theirs.size());
  EXPECT_TRUE(Ours == Theirs) << "first difference: " << FirstDifference(Ours, Theirs);
  for (const firmware::FoundImage &Image : Scan.Images) {
    EXPECT_TRUE(Image.Headline.Ok()) << Image.Path << ": " << Image.Headline.Error;
  }
}

INSTANTIATE_TEST_SUITE_P(Debian, RealImages, testing::ValuesIn(kRealImages),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// What Debian's OVMF holds: its modules' machines and subsystems, and QemuVideoDxe, the
// graphics output driver for QEMU's VGA, with its name and version.
TEST(OvmfCode4M, HoldsQemuVideoDxeAmongItsModulesOfBothMachines) {
  const debian::OvmfFacts *Facts = debian::InstalledOvmf();
  if (Facts == nullptr) {
    GTEST_SKIP() << "no counts of ovmf " << debian::InstalledRelease("ovmf") << "'s images";
  }
  firmware::ScanResult Scan =
      firmware::ScanFirmware(ReadFileBytes("/usr/share/OVMF/OVMF_CODE_4M.fd"));
  std::map<debian::ImageKind, int> Mix;
  for (const firmware::FoundImage &Image : Scan.Images) {
    Mix[{Image.Headline.Machine, Image.Headline.Magic, Image.Headline.Subsystem}]++;
  }
  auto Found =
      std::find_if(Scan.Images.begin(), Scan.Images.end(), [](const firmware::FoundImage &Image) {
        return Image.UiName == "QemuVideoDxe";
      });
  const firmware::FoundImage *Video = Found == Scan.Images.end() ? nullptr : &*Found;
  EXPECT_EQ(Mix, Facts->Mix);
  EXPECT_EQ(Scan.Volumes, Facts->Volumes);
  EXPECT_EQ(Scan.Decoded, Facts->Decoded);
  ASSERT_NE(Video, nullptr);
  EXPECT_EQ(Video->File.Text(), "E3752948-B9A1-4770-90C4-DF41C38986BE");
  EXPECT_EQ(Video->Version, "1.0");
  EXPECT_EQ(Video->FileType, 0x07);
  EXPECT_TRUE(Video->Headline.X64BootServiceDriver());
  EXPECT_EQ(Video->Signals, std::vector<std::string>{"gop-guid"});
}

} // namespace
