// SPDX-License-Identifier: BSD-2-Clause
// The reader on hostile firmware files: each case is a sound built file, damaged one way (cut
// short, a size or offset that lies, parts that repeat, nesting past any real depth, a stream
// that decodes past the budget). Whatever the damage, the reader stays inside the bytes (the
// sanitizers watch), ends, reports the damaged part by its path, and still finds every image
// that the damage left whole.
#include "FirmwareBuilder.h"
#include "HostileBuilders.h"
#include "RealStreams.h"
#include "bytes/LittleEndianFields.h"
#include "firmware/FirmwareScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

using namespace build;

const Bytes &Image() {
  static const Bytes Driver = DriverImage(0x44);
  return Driver;
}

// A capsule around a volume of one driver and one volume-image file with a second driver:
// every kind of header between the file's first byte and the images.
Bytes Layered() {
  FileOptions VolumeFile;
  VolumeFile.Type = kFileTypeVolumeImage;
  Bytes Inner = Volume({DriverFile(TestGuid(2), DriverImage(0x55), "InnerDxe")});
  return Capsule(Volume({DriverFile(TestGuid(1), Image(), "OuterDxe"),
                         File(TestGuid(0x30), Section(kSectionVolume, Inner), VolumeFile)}));
}

// Offsets inside Layered(): the capsule header, the volume header, the first file's header and
// its first section's.
constexpr size_t kVolume = 0x20;
constexpr size_t kFirstFile = kVolume + 0x48;
constexpr size_t kFirstSection = kFirstFile + 24;

Bytes Damaged(const std::function<void(Bytes &)> &Damage) {
  Bytes File = Layered();
  Damage(File);
  return File;
}

// A volume image section inside a volume, Depth times over, a driver at the bottom.
Bytes Deep(unsigned Depth) {
  FileOptions VolumeFile;
  VolumeFile.Type = kFileTypeVolumeImage;
  Bytes Level = Volume({DriverFile(TestGuid(1), Image(), "DeepDxe")});
  for (unsigned Step = 0; Step < Depth; Step++) {
    Level = Volume({File(TestGuid(0x30), Section(kSectionVolume, Level), VolumeFile)});
  }
  return Level;
}

Bytes LzmaFile(uint8_t Number, const Bytes &Sections) {
  return File(TestGuid(Number), GuidDefined(kLzmaSection, streams::LzmaSection(Sections, false)));
}

// A file of "_FVH" signatures in headers that pass every cheap check and fail the checksum,
// one every 0x50 bytes, each claiming the longest header the rest of the file can hold.
Bytes FalseHeaders() {
  Bytes File(1 << 20, 0);
  for (size_t At = 0; At + 0x50 <= File.size(); At += 0x50) {
    bytes::Put<uint64_t>(File, At + 0x20, File.size() - At);
    bytes::Put<uint32_t>(File, At + 0x28, 0x4856465F);
    bytes::Put<uint16_t>(File, At + 0x30, 0xFFF0);
    File[At + 0x37] = 2;
    bytes::Put<uint16_t>(File, At + 0x32, 0x1234);
  }
  return File;
}

struct HostileCase {
  const char *Name;
  std::function<Bytes()> Make;
  std::vector<const char *> Found; // UI names of the images that must still be found
  const char *Reported;            // a part of the problem line that names the damage
  firmware::ScanLimits Limits = {};
  std::optional<unsigned> Volumes = {}; // how many volumes the walk counts
  std::optional<uint64_t> Decoded = {}; // bytes of decoded streams it takes
};

void PrintTo(const HostileCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

// Budgets of a few MiB, for streams that decode to just under them: the same walk as under
// the 256 MiB of a real scan (bench/run builds those), in a fraction of the time.
constexpr uint64_t kStreamSize = uint64_t{31} << 20;
constexpr firmware::ScanLimits kSmallBudget = {uint64_t{32} << 20, 24};

Bytes Driver(const char *Name) {
  return Volume({DriverFile(TestGuid(1), Image(), Name)});
}

// Just under the 16 MiB that one block of the stream decodes to in either variant.
constexpr uint32_t kBothVariantsSize = 16'000'000;

const HostileCase kCases[] = {
    {"CapsuleSizeBeyondTheFile",
     [] { return Damaged([](Bytes &F) { bytes::Put<uint32_t>(F, 0x18, 0x7FFFFFFF); }); },
     {"OuterDxe", "InnerDxe"},
     "the file is cut short"},
    {"CapsuleHeaderSizeBeyondItsImage",
     [] { return Damaged([](Bytes &F) { bytes::Put<uint32_t>(F, 0x10, 0x7FFFFFFF); }); },
     {},
     "capsule header size"},
    {"VolumeLengthBeyondTheFile",
     [] {
       return Damaged([](Bytes &F) {
         bytes::Put<uint64_t>(F, kVolume + 0x20, 0x10000000);
         SetVolumeChecksum(F, kVolume);
       });
     },
     {"OuterDxe", "InnerDxe"},
     "the file is cut short"},
    {"InnerVolumeLengthOf4GiB",
     [] {
       FileOptions VolumeFile;
       VolumeFile.Type = kFileTypeVolumeImage;
       Bytes Inner = Volume({DriverFile(TestGuid(2), DriverImage(0x55), "InnerDxe")});
       bytes::Put<uint64_t>(Inner, 0x20, uint64_t{1} << 32);
       return Volume({DriverFile(TestGuid(1), Image(), "OuterDxe"),
                      File(TestGuid(0x30), Section(kSectionVolume, Inner), VolumeFile)});
     },
     {"OuterDxe"},
     "volume length 4294967296 is 4 GiB or more"},
    {"FileSizeBeyondTheVolume",
     [] { return Damaged([](Bytes &F) { bytes::Put<uint16_t>(F, kFirstFile + 0x14, 0xFFFF); }); },
     {},
     "the rest of the volume is not read"},
    {"FileSizeBelowItsHeader",
     [] { return Damaged([](Bytes &F) { bytes::Put<uint32_t>(F, kFirstFile + 0x14, 0x08); }); },
     {},
     "claims 8 bytes"},
    {"HeaderChecksumWrong",
     [] { return Damaged([](Bytes &F) { F[kFirstFile + 0x10] ^= 1; }); },
     {"OuterDxe", "InnerDxe"},
     "header checksum does not hold"},
    {"SectionSizeBeyondTheFile",
     [] { return Damaged([](Bytes &F) { bytes::Put<uint16_t>(F, kFirstSection, 0xFFF0); }); },
     {"InnerDxe"},
     "the rest of the sections are not read"},
    {"SectionSizeZero",
     [] { return Damaged([](Bytes &F) { bytes::Put<uint16_t>(F, kFirstSection, 0); }); },
     {"InnerDxe"},
     "the rest of the sections are not read"},
    {"LargeSectionSizeBeyondTheFile",
     [] {
       return Damaged([](Bytes &F) {
         bytes::Put<uint32_t>(F, kFirstSection, 0x10FFFFFF); // 0xFFFFFF, type 0x10
       });
     },
     {"InnerDxe"},
     "the rest of the sections are not read"},
    {"PeHeaderPointingOutside",
     [] {
       return Damaged(
           [](Bytes &F) { bytes::Put<uint32_t>(F, kFirstSection + 4 + 0x3C, 0xFFFFFFF0); });
     },
     {"InnerDxe"},
     "no PE signature"},
    {"FmpPayloadsAllAtOneOffset",
     [] { return FmpCapsule(Volume({DriverFile(TestGuid(1), Image(), "OuterDxe")}), 3, 3); },
     {"OuterDxe"},
     "is an earlier payload's"},
    {"FmpPayloadCountBeyondTheCapsule",
     [] {
       Bytes F = FmpCapsule(Volume({DriverFile(TestGuid(1), Image(), "OuterDxe")}));
       bytes::Put<uint16_t>(F, 0x20 + 6, 0xFFFF);
       return F;
     },
     {},
     "more than it can hold"},
    {"AptioImageOffsetOutside",
     [] {
       Bytes F = AptioCapsule(Volume({DriverFile(TestGuid(1), Image(), "OuterDxe")}));
       bytes::Put<uint16_t>(F, 0x1C, 0xFFFF);
       return F;
     },
     {},
     "lies outside it"},
    {"GuidDefinedDataOffsetOutside",
     [] {
       Bytes F = Volume({LzmaFile(1, Section(kSectionPe32, Image()))});
       bytes::Put<uint16_t>(F, 0x48 + 24 + 4 + 16, 0xFFFF);
       return F;
     },
     {},
     "outside its"},
    {"LzmaStreamOfGarbageBesideASoundFile",
     [] {
       Bytes Stream(64, 0xA5);
       Stream[0] = 0x5D;
       bytes::Put<uint32_t>(Stream, 1, 0x10000);
       bytes::Put<uint64_t>(Stream, 5, 0x100);
       Bytes Garbage = GuidDefined(kLzmaSection, Stream);
       return Volume({File(TestGuid(1), Garbage), DriverFile(TestGuid(2), Image(), "SoundDxe")});
     },
     {"SoundDxe"},
     "lzma#0 data does not decode"},
    {"LzmaClaimingMoreThanTheBudget",
     [] {
       Bytes Stream = streams::LzmaSection(Section(kSectionPe32, Image()), false);
       bytes::Put<uint64_t>(Stream, 5, uint64_t{300} << 20);
       return Volume({File(TestGuid(1), GuidDefined(kLzmaSection, Stream)),
                      DriverFile(TestGuid(2), Image(), "SoundDxe")});
     },
     {"SoundDxe"},
     "limit of 256 MiB"},
    {"SecondStreamPastASmallBudget",
     [] {
       Bytes Padding = Section(kSectionRaw, Bytes(600 << 10, 0));
       return Volume(
           {LzmaFile(1, Concat({Section(kSectionPe32, Image()), UiSection("FirstDxe"), Padding})),
            LzmaFile(2,
                     Concat({Section(kSectionPe32, Image()), UiSection("SecondDxe"), Padding}))});
     },
     {"FirstDxe"},
     "limit of 1 MiB",
     {uint64_t{1} << 20, 24}},
    {"NestedDeeperThanAnyFirmware", [] { return Deep(40); }, {}, "not opened"},
    {"NestedAsDeepAsTheLimitAllows", [] { return Deep(5); }, {"DeepDxe"}, ""},
    {"FalseVolumeHeadersEverywhere", FalseHeaders, {}, "too many \"_FVH\" signatures"},
    {"FivePayloadsEachReachingTheNextLevelTenDeep",
     [] { return hostile::OverlappingPayloads(5, 10, Driver("SharedDxe")); },
     {"SharedDxe"},
     "of the file are reached again by other paths"},
    {"SixPayloadsEachReachingTheNextLevelTenDeep",
     [] { return hostile::OverlappingPayloads(6, 10, Driver("SharedDxe")); },
     {"SharedDxe"},
     "of the file are reached again by other paths"},
    {"AuthenticatedPayloadsEndingAtOneCapsuleTenLevelsDeep",
     [] { return hostile::AuthenticatedPayloads(6, 10, Driver("SharedDxe")); },
     {"SharedDxe"},
     "top: 50 parts of the file are reached again by other paths"},
    {"TwoPayloadsReachingOneVolume",
     [] { return hostile::OverlappingPayloads(2, 1, Driver("SharedDxe")); },
     {"SharedDxe"},
     "top: 1 part of the file is reached again by other paths"},
    {"SixtyFourPayloadsReachingOneLargeImage",
     [] {
       return hostile::OverlappingPayloads(
           64, 1, Volume({DriverFile(TestGuid(1), DriverImage(0x66, 15 << 20), "LargeDxe")}));
     },
     {"LargeDxe"},
     "63 parts of the file are reached again",
     {},
     1},
    {"StreamsEachRefusedAfterDecodingNearlyTheBudget",
     [] { return hostile::RefusedLzmaStreams(64, kStreamSize); },
     {},
     "limit of 32 MiB",
     kSmallBudget,
     1,
     0},
    {"RefusedStreamUnderSixtyFourPayloadsTwoLevelsDeep",
     [] {
       Bytes Leaf = Volume({File(TestGuid(1), hostile::RefusedLzmaSection(kStreamSize))});
       return hostile::OverlappingPayloads(64, 2, Leaf);
     },
     {},
     "of the file are reached again by other paths",
     kSmallBudget,
     1,
     0},
    {"VolumeOfBadFilesOf24Bytes",
     [] { return hostile::BadFiles(4 << 20); },
     {},
     "and 174559 more problems, not listed",
     {},
     1},
    {"EfiStreamThatDecodesInBothVariants",
     [] { return Volume({File(TestGuid(1), hostile::BothVariantsSection(kBothVariantsSize))}); },
     {},
     "compression#0(tiano): section #0 at 0x0 has a size that does not fit",
     {},
     1,
     kBothVariantsSize},
    {"TenThousandNestedVolumes",
     [] { return hostile::NestedVolumes(10000); },
     {},
     "parts deep, deeper than any real firmware nests them",
     {},
     12},
    {"FileOfValidEmptyVolumeHeaders",
     [] { return hostile::EmptyVolumes(4 << 20); },
     {},
     "",
     {},
     58254},
    {"PayloadsEachADifferentImageOfNearlyTheWholeFile",
     [] { return hostile::OverlappingImages(64, 4 << 20); },
     {},
     "after 16777216 steps of work",
     {uint64_t{256} << 20, 24, uint64_t{16} << 20}},
    {"WalkPastItsStepBudget",
     Layered,
     {},
     "after 4096 steps of work",
     {uint64_t{256} << 20, 24, 4096}},
};

class HostileFiles : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, AreReportedWithoutReadingOutsideAndKeepWhatIsWhole) {
  const HostileCase &Case = GetParam();
  firmware::ScanResult Scan = firmware::ScanFirmware(Case.Make(), Case.Limits);
  std::vector<std::string> Names;
  for (const firmware::FoundImage &Image : Scan.Images) {
    if (Image.Headline.Ok()) {
      Names.push_back(Image.UiName);
    }
  }
  EXPECT_EQ(Names, std::vector<std::string>(Case.Found.begin(), Case.Found.end()));
  std::string Lines;
  for (const firmware::Finding &Problem : Scan.Problems) {
    Lines += Problem.Path + ": " + Problem.Message + "\n";
  }
  EXPECT_NE(Lines.find(Case.Reported), std::string::npos) << Lines;
  EXPECT_EQ(Lines.empty(), std::string(Case.Reported).empty()) << Lines;
  // The findings kept, the line that counts the others, the line for parts reached again.
  EXPECT_LE(Scan.Problems.size(), firmware::kMaxFindings + 2);
  EXPECT_LE(Scan.Notes.size(), firmware::kMaxFindings + 1);
  if (Case.Volumes) {
    EXPECT_EQ(Scan.Volumes, *Case.Volumes);
  }
  if (Case.Decoded) {
    EXPECT_EQ(Scan.Decoded, *Case.Decoded);
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, HostileFiles, testing::ValuesIn(kCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Of capsules nested beside each other, only the chain the file came in is its containers: the
// outer capsule and the one its first payload holds, not the capsules of its other payloads.
TEST(HostileFiles, ContainersAreTheChainTheFileCameIn) {
  firmware::ScanResult Scan =
      firmware::ScanFirmware(hostile::OverlappingPayloads(3, 2, Driver("SharedDxe")));
  const std::string Fmp = "fmp-capsule 6DCBD5ED-E82D-4C44-BDA1-7194199AD92A";
  EXPECT_EQ(Scan.Containers, std::vector<std::string>({Fmp, Fmp}));
  ASSERT_EQ(Scan.Images.size(), 1u);
  EXPECT_EQ(Scan.Images[0].Path,
            "fmp-capsule/fmp-payload#0/fmp-capsule/fmp-payload#0/fv@0x60/file:" +
                TestGuid(1).Text() + "/pe32#0");
}

// Cut after every byte up to the inner volume and at every 4th byte after it: each header is
// cut at each of its fields. An image is found exactly when the cut leaves it whole.
TEST(HostileFiles, CutShortAtEveryHeaderBoundary) {
  const Bytes Whole = Layered();
  firmware::ScanResult Full = firmware::ScanFirmware(Whole);
  ASSERT_EQ(Full.Images.size(), 2u);
  for (size_t Length = 0; Length < Whole.size(); Length += Length < 0x400 ? 1 : 4) {
    Bytes Cut(Whole.begin(), Whole.begin() + static_cast<std::ptrdiff_t>(Length));
    firmware::ScanResult Scan = firmware::ScanFirmware(Cut);
    for (const firmware::FoundImage &Image : Scan.Images) {
      bool Whole = std::any_of(Full.Images.begin(), Full.Images.end(),
                               [&](const auto &Sound) { return Sound.Body == Image.Body; });
      EXPECT_TRUE(Whole || !Image.Headline.Ok()) << "cut at " << Length << ": " << Image.Path;
    }
    if (Length > 0x28 && Scan.Images.empty()) {
      EXPECT_FALSE(Scan.Problems.empty() && Scan.Volumes != 0) << "cut at " << Length;
    }
  }
}

} // namespace
