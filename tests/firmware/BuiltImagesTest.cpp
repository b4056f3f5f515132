// SPDX-License-Identifier: BSD-2-Clause
// The reader on firmware built here, for the containers and formats Debian ships no sample of:
// each case is a file of known images in one container or encoding; the reader must find
// exactly those images, with their names, and where UEFIExtract reads the format, UEFIExtract
// must find the same.
#include "EfiEncoder.h"
#include "FirmwareBuilder.h"
#include "ImageSets.h"
#include "RealStreams.h"
#include "ScratchDirectory.h"
#include "firmware/FirmwareScan.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace build;

const Bytes &ImageA() {
  static const Bytes Image = DriverImage(0x11);
  return Image;
}

const Bytes &ImageB() {
  static const Bytes Image = DriverImage(0x22, 0x3000);
  return Image;
}

// Two drivers, as most cases hold them.
std::vector<Bytes> TwoDrivers(const FileOptions &Options = {}) {
  return {DriverFile(TestGuid(1), ImageA(), "AlphaDxe", Options),
          DriverFile(TestGuid(2), ImageB(), "BetaDxe", Options)};
}

// A volume inside a file's section, the way OVMF nests its DXE volume: the volume image section
// inside whatever Wrap makes of it.
Bytes Nested(const std::function<Bytes(const Bytes &)> &Wrap) {
  Bytes Inner = Section(kSectionVolume, Volume(TwoDrivers()));
  FileOptions Options;
  Options.Type = kFileTypeVolumeImage;
  return Volume({File(TestGuid(0x30), Wrap(Inner), Options)});
}

Bytes LargeFileVolume() {
  // Past 16 MiB: neither the file's nor the section's 24-bit size can hold it.
  Bytes Big = DriverImage(0x33, 0x1000100);
  FileOptions Options;
  Options.Large = true;
  VolumeOptions Large;
  Large.FileSystem = kFfs3;
  return Volume(
      {File(TestGuid(3), Concat({Section(kSectionPe32, Big), UiSection("HugeDxe")}), Options),
       DriverFile(TestGuid(1), ImageA(), "AlphaDxe")},
      Large);
}

// The EFI standard compression of the decompressors' test encoder, in a compression section.
Bytes EfiCompressed(const Bytes &Inner, decompress::EfiVariant Variant) {
  return Compressed(0x01, static_cast<uint32_t>(Inner.size()), efi_test::EncodeEfi(Inner, Variant));
}

struct Expected {
  uint8_t File;
  const char *Name;
};

struct BuiltCase {
  const char *Name;
  std::function<Bytes()> Make;
  std::vector<Expected> Images;
  const char *PathPart; // a step that the path of every image holds
  bool UefiExtractReadsIt;
};

void PrintTo(const BuiltCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

const std::vector<Expected> kTwo = {{1, "AlphaDxe"}, {2, "BetaDxe"}};

const BuiltCase kCases[] = {
    {"BareVolume", [] { return Volume(TwoDrivers()); }, kTwo, "fv@0x0", true},
    {"ErasedAsZeros",
     [] {
       FileOptions Zeros;
       Zeros.ErasedOnes = false;
       VolumeOptions Polarity;
       Polarity.ErasedOnes = false;
       return Volume(TwoDrivers(Zeros), Polarity);
     },
     kTwo, "fv@0x0", true},
    {"DataChecksums",
     [] {
       FileOptions Checked;
       Checked.DataChecksum = true;
       return Volume(TwoDrivers(Checked));
     },
     kTwo, "fv@0x0", true},
    {"Ffs3LargeFile", LargeFileVolume, {{3, "HugeDxe"}, {1, "AlphaDxe"}}, "fv@0x0", true},
    {"VolumeInSection", [] { return Nested([](const Bytes &Inner) { return Inner; }); }, kTwo,
     "/fv-image#0/", true},
    {"NotCompressed",
     [] {
       return Nested([](const Bytes &Inner) {
         return Compressed(0, static_cast<uint32_t>(Inner.size()), Inner);
       });
     },
     kTwo, "/compression#0(none)/fv-image#0/", true},
    {"Lzma",
     [] {
       return Nested([](const Bytes &Inner) {
         return GuidDefined(kLzmaSection, streams::LzmaSection(Inner, false));
       });
     },
     kTwo, "/lzma#0/fv-image#0/", true},
    {"LzmaX86",
     [] {
       return Nested([](const Bytes &Inner) {
         return GuidDefined(kLzmaX86Section, streams::LzmaSection(Inner, true));
       });
     },
     kTwo, "/lzma-x86#0/fv-image#0/", true},
    // UEFIExtract does not decode Brotli.
    {"Brotli",
     [] {
       return Nested([](const Bytes &Inner) {
         return GuidDefined(kBrotliSection, streams::BrotliSection(Inner));
       });
     },
     kTwo, "/brotli#0/fv-image#0/", false},
    // Nothing tells the variants apart but which one decodes to sections.
    {"EfiStandardCompressionTiano",
     [] {
       return Nested(
           [](const Bytes &Inner) { return EfiCompressed(Inner, decompress::EfiVariant::Tiano); });
     },
     kTwo, "/compression#0(tiano)/fv-image#0/", true},
    {"EfiStandardCompressionEfi11",
     [] {
       return Nested(
           [](const Bytes &Inner) { return EfiCompressed(Inner, decompress::EfiVariant::Efi11); });
     },
     kTwo, "/compression#0(efi-1.1)/fv-image#0/", true},
    {"TianoGuidDefined",
     [] {
       return Nested([](const Bytes &Inner) {
         return GuidDefined(kTianoSection,
                            efi_test::EncodeEfi(Inner, decompress::EfiVariant::Tiano));
       });
     },
     kTwo, "/tiano#0(tiano)/fv-image#0/", true},
    {"UnknownGuidNeedingNoProcessing",
     [] {
       return Nested([](const Bytes &Inner) { return GuidDefined(TestGuid(0x77), Inner, 0); });
     },
     kTwo, "/guid-defined#0/fv-image#0/", true},
    {"EfiCapsule", [] { return Capsule(Volume(TwoDrivers())); }, kTwo, "capsule/fv@0x0", true},
    {"FmpCapsule", [] { return FmpCapsule(Volume(TwoDrivers())); }, kTwo,
     "fmp-capsule/fmp-payload#0/fv@0x0", true},
    {"FmpCapsuleVersion1", [] { return FmpCapsule(Volume(TwoDrivers()), 1); }, kTwo,
     "fmp-payload#0/fv@0x0", true},
    {"AptioCapsule", [] { return AptioCapsule(Volume(TwoDrivers())); }, kTwo,
     "aptio-capsule/fv@0x0", true},
    {"FlashDumpWithDescriptor", [] { return FlashDump(Bytes(0x1000, 0xFF), Volume(TwoDrivers())); },
     kTwo, "bios-region@0x", true},
    // A volume in the ME region is no part of the BIOS (and stops UEFIExtract).
    {"FlashDumpWithAVolumeOutsideItsBiosRegion",
     [] {
       return FlashDump(Volume({DriverFile(TestGuid(9), ImageB(), "MeDecoy")}),
                        Volume(TwoDrivers()));
     },
     kTwo, "bios-region@0x", false},
    {"VolumesAmidOtherBytes",
     [] {
       Bytes File(0x1234, 0x5A);
       Bytes One = Volume({DriverFile(TestGuid(1), ImageA(), "AlphaDxe")});
       Bytes Two = Volume({DriverFile(TestGuid(2), ImageB(), "BetaDxe")});
       File.insert(File.end(), One.begin(), One.end());
       File.insert(File.end(), 0x333, 0);
       File.insert(File.end(), Two.begin(), Two.end());
       return File;
     },
     kTwo, "fv@0x", true},
};

class BuiltImages : public ScratchDirectoryTest, public testing::WithParamInterface<BuiltCase> {};

TEST_P(BuiltImages, FindsEveryImageWithItsNameAsUefiExtractDoes) {
  const BuiltCase &Case = GetParam();
  Bytes File = Case.Make();
  firmware::ScanResult Scan = firmware::ScanFirmware(File);
  for (const firmware::Finding &Problem : Scan.Problems) {
    ADD_FAILURE() << Problem.Path << ": " << Problem.Message;
  }
  ASSERT_EQ(Scan.Images.size(), Case.Images.size());
  for (size_t Index = 0; Index < Case.Images.size(); Index++) {
    const firmware::FoundImage &Image = Scan.Images[Index];
    EXPECT_EQ(Image.File, TestGuid(Case.Images[Index].File)) << Image.Path;
    EXPECT_EQ(Image.UiName, Case.Images[Index].Name) << Image.Path;
    EXPECT_NE(Image.Path.find(Case.PathPart), std::string::npos) << Image.Path;
    EXPECT_TRUE(Image.Headline.X64BootServiceDriver()) << Image.Path;
  }
  if (Case.UefiExtractReadsIt) {
    std::vector<ImageKey> Ours = Keys(Scan.Images);
    std::vector<ImageKey> Theirs = Keys(oracle::UefiExtractImages(File, Directory()));
    EXPECT_TRUE(Ours == Theirs) << "first difference: " << FirstDifference(Ours, Theirs);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BuiltImages, testing::ValuesIn(kCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A GUID read from fewer than its 16 bytes is refused as a field past the end is, not read
// from beyond them.
TEST(StoredGuid, NeedsAllSixteenBytes) {
  const Bytes Stored = {0x78, 0xE5, 0x8C, 0x8C, 0x3D, 0x8A, 0x1C, 0x4F,
                        0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3};
  EXPECT_EQ(Guid::At(Stored), kFfs2);
  EXPECT_THROW(Guid::At(std::span(Stored).first(15)), std::out_of_range);
  EXPECT_THROW(Guid::At({}), std::out_of_range);
}

} // namespace
