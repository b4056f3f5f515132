// SPDX-License-Identifier: BSD-2-Clause
#include "HostileBuilders.h"

#include "EfiBitWriter.h"
#include "EfiEncoder.h"
#include "RealStreams.h"
#include "bytes/LittleEndianFields.h"
#include "rom/RomLayout.h"

#include <algorithm>

namespace hostile {
namespace {

using build::Guid;
using build::TestGuid;
using bytes::Put;

constexpr uint64_t kCapsuleHeader = 0x20;
constexpr uint64_t kFmpItemHeader = 0x30; // version 3
constexpr uint64_t kVolumeHeader = 0x48;
constexpr uint64_t kFileHeader = 24;

void CopyAt(Bytes &Out, uint64_t At, const Bytes &Part) {
  std::copy(Part.begin(), Part.end(), Out.begin() + static_cast<std::ptrdiff_t>(At));
}

void CopyAt(Bytes &Out, uint64_t At, const Guid &Name) {
  CopyAt(Out, At, Bytes(Name.Bytes.begin(), Name.Bytes.end()));
}

// An FMP capsule at At that runs to the end of Out, its payloads at Targets.
void FmpCapsuleAt(Bytes &Out, uint64_t At, const std::vector<uint64_t> &Targets) {
  static const Guid kFmp = *Guid::Parse("6DCBD5ED-E82D-4C44-BDA1-7194199AD92A");
  CopyAt(Out, At, kFmp);
  Put<uint32_t>(Out, At + 0x10, kCapsuleHeader);
  Put<uint32_t>(Out, At + 0x18, static_cast<uint32_t>(Out.size() - At));
  const uint64_t Fmp = At + kCapsuleHeader;
  Put<uint32_t>(Out, Fmp, 1);
  Put<uint16_t>(Out, Fmp + 6, static_cast<uint16_t>(Targets.size()));
  for (size_t Index = 0; Index < Targets.size(); Index++) {
    Put<uint64_t>(Out, Fmp + 8 + 8 * Index, Targets[Index] - Fmp);
  }
}

// A payload header at At whose image runs to the end of Out.
void PayloadAt(Bytes &Out, uint64_t At) {
  Put<uint32_t>(Out, At, 3);
  CopyAt(Out, At + 4, TestGuid(0xF0)); // UpdateImageTypeId
  Put<uint32_t>(Out, At + 0x18, static_cast<uint32_t>(Out.size() - At - kFmpItemHeader));
}

} // namespace

Bytes OverlappingPayloads(unsigned Payloads, unsigned Levels, const Bytes &Leaf) {
  const uint64_t CapsuleSize = kCapsuleHeader + 8 + 8 * uint64_t{Payloads};
  // Level k (1 to Levels) holds Payloads blocks: a payload header, and but at the deepest level
  // the capsule that is its image.
  std::vector<uint64_t> LevelStart(Levels + 2);
  LevelStart[1] = CapsuleSize;
  for (unsigned Level = 1; Level <= Levels; Level++) {
    uint64_t Block = kFmpItemHeader + (Level < Levels ? CapsuleSize : 0);
    LevelStart[Level + 1] = LevelStart[Level] + Payloads * Block;
  }
  const uint64_t LeafAt = LevelStart[Levels + 1];
  Bytes Out(LeafAt + Leaf.size(), 0);
  CopyAt(Out, LeafAt, Leaf);
  auto PayloadsOf = [&](unsigned Level) {
    uint64_t Block = kFmpItemHeader + (Level < Levels ? CapsuleSize : 0);
    std::vector<uint64_t> Targets;
    for (unsigned Index = 0; Index < Payloads; Index++) {
      Targets.push_back(LevelStart[Level] + Index * Block);
    }
    return Targets;
  };
  FmpCapsuleAt(Out, 0, PayloadsOf(1));
  for (unsigned Level = 1; Level <= Levels; Level++) {
    for (uint64_t Payload : PayloadsOf(Level)) {
      PayloadAt(Out, Payload);
      if (Level < Levels) {
        FmpCapsuleAt(Out, Payload + kFmpItemHeader, PayloadsOf(Level + 1));
      }
    }
  }
  return Out;
}

Bytes AuthenticatedPayloads(unsigned Payloads, unsigned Levels, const Bytes &Leaf) {
  // A payload header, then its image's EFI_FIRMWARE_IMAGE_AUTHENTICATION: a monotonic count and
  // a WIN_CERTIFICATE_UEFI_GUID header, whose length ends where the shared child starts.
  constexpr uint64_t kAuthentication = 16;
  constexpr uint64_t kBlock = kFmpItemHeader + kAuthentication;
  const uint64_t CapsuleSize = kCapsuleHeader + 8 + 8 * uint64_t{Payloads};
  const uint64_t LevelSize = CapsuleSize + Payloads * kBlock;
  Bytes Out(Levels * LevelSize + Leaf.size(), 0);
  CopyAt(Out, Levels * LevelSize, Leaf);
  for (uint64_t Level = 0; Level < Levels; Level++) {
    const uint64_t Capsule = Level * LevelSize;
    const uint64_t Child = Capsule + LevelSize;
    std::vector<uint64_t> Targets;
    for (uint64_t Index = 0; Index < Payloads; Index++) {
      const uint64_t Payload = Capsule + CapsuleSize + Index * kBlock;
      const uint64_t Image = Payload + kFmpItemHeader;
      Targets.push_back(Payload);
      PayloadAt(Out, Payload);
      Put<uint32_t>(Out, Image + 8, static_cast<uint32_t>(Child - Image - 8)); // dwLength
      Put<uint16_t>(Out, Image + 12, 0x0200);                                  // wRevision
      Put<uint16_t>(Out, Image + 14, 0x0EF1); // WIN_CERT_TYPE_EFI_GUID
    }
    FmpCapsuleAt(Out, Capsule, Targets);
  }
  return Out;
}

Bytes OverlappingImages(unsigned Payloads, uint64_t Size) {
  const uint64_t CapsuleSize = kCapsuleHeader + 8 + 8 * uint64_t{Payloads};
  // A payload header, then a volume of FFSv3 (for a file larger than 16 MiB), its large file
  // header and its PE32 section's large header; the next block starts in the section's body.
  constexpr uint64_t kBlock = kFmpItemHeader + kVolumeHeader + 32 + 8;
  Bytes Out(Size, 0);
  build::VolumeOptions Large;
  Large.FileSystem = build::kFfs3;
  build::FileOptions LargeFile;
  LargeFile.Large = true;
  std::vector<uint64_t> Targets;
  for (unsigned Index = 0; Index < Payloads; Index++) {
    const uint64_t Payload = CapsuleSize + Index * kBlock;
    const uint64_t Volume = Payload + kFmpItemHeader;
    const uint64_t Section = Volume + kVolumeHeader + 32;
    Targets.push_back(Payload);
    PayloadAt(Out, Payload);
    CopyAt(Out, Volume, build::VolumeHeader(Size - Volume, Large));
    CopyAt(Out, Volume + kVolumeHeader, build::FileHeader(TestGuid(1), Size - Section, LargeFile));
    Put<uint32_t>(Out, Section, 0xFFFFFFu | uint32_t{build::kSectionPe32} << 24);
    Put<uint32_t>(Out, Section + 4, static_cast<uint32_t>(Size - Section));
  }
  FmpCapsuleAt(Out, 0, Targets);
  return Out;
}

Bytes RefusedLzmaSection(uint64_t DecodedSize) {
  Bytes Stream = streams::LzmaSection(Bytes(DecodedSize, 0), false);
  Stream.resize(Stream.size() - 16);
  return build::GuidDefined(build::kLzmaSection, Stream);
}

Bytes RefusedLzmaStreams(unsigned Streams, uint64_t DecodedSize) {
  const Bytes Section = RefusedLzmaSection(DecodedSize);
  std::vector<Bytes> Files;
  for (unsigned Index = 0; Index < Streams; Index++) {
    Files.push_back(build::File(TestGuid(static_cast<uint8_t>(Index)), Section));
  }
  return build::Volume(Files);
}

Bytes BadFiles(uint64_t Size) {
  Bytes Out(Size, 0xFF);
  Bytes File = build::FileHeader(TestGuid(1), 0);
  File[0x10] ^= 0x01;
  for (uint64_t At = kVolumeHeader; At + kFileHeader <= Size; At += kFileHeader) {
    CopyAt(Out, At, File);
  }
  CopyAt(Out, 0, build::VolumeHeader(Size));
  return Out;
}

// One block of 65535 symbols: its Char&Len Set codes literal 0 and the longest match as 0 and
// 1, its Position Set is the single distance 1. That set's size and symbol take 4 bits each in
// EFI 1.1 and 5 in Tiano; written as ten 0 bits, both read it, EFI 1.1 then two 0 bits more as
// its first literals. Either way the body is a literal 0 and matches that repeat it.
Bytes BothVariantsStream(uint32_t Size) {
  constexpr uint32_t kSymbols = 65535;
  struct Field {
    uint32_t Value;
    unsigned Bits;
  };
  constexpr Field kBlockHeader[] = {
      {kSymbols, 16},
      // The Extra Set: 4 lengths, 0 0 1, no zeros after the third, 1: symbols 2 and 3 coded as
      // 0 and 1.
      {4, 5},
      {0, 3},
      {0, 3},
      {1, 3},
      {0, 2},
      {1, 3},
      // The Char&Len Set: 510 lengths: 1 (symbol 3), 508 zeros (symbol 2, then 488 + 20), 1.
      {510, 9},
      {1, 1},
      {0, 1},
      {488, 9},
      {1, 1},
      // The Position Set, then the first literal.
      {0, 10},
      {0, 1}};
  efi_test::EfiBitWriter Bits;
  for (const Field &One : kBlockHeader) {
    Bits.Put(One.Value, One.Bits);
  }
  for (uint32_t Symbol = 1; Symbol < kSymbols; Symbol++) {
    Bits.Put(1, 1);
  }
  return efi_test::EfiContainer(Bits.Finish(), Size);
}

Bytes BothVariantsSection(uint32_t Size) {
  return build::Compressed(0x01, Size, BothVariantsStream(Size));
}

Bytes CompressedRomImages(uint64_t Size, uint32_t Decoded) {
  const Bytes Stream = BothVariantsStream(Decoded);
  const Bytes Image = build::RomImage(Stream, rom::kCodeTypeEfi, rom::kCompressionEfi, false);
  Bytes Out;
  while (Out.size() + 2 * Image.size() <= Size) {
    Out.insert(Out.end(), Image.begin(), Image.end());
  }
  const Bytes Last = build::RomImage(Stream, rom::kCodeTypeEfi, rom::kCompressionEfi, true);
  Out.insert(Out.end(), Last.begin(), Last.end());
  return Out;
}

Bytes NestedVolumes(unsigned Count) {
  build::FileOptions VolumeFile;
  VolumeFile.Type = build::kFileTypeVolumeImage;
  const Bytes Leaf =
      build::Volume({build::DriverFile(TestGuid(1), build::DriverImage(0x44), "DeepDxe")});
  // Each level: its volume header, its one file's header and the file's volume image section
  // header, then the next level.
  constexpr uint64_t kLevel = kVolumeHeader + kFileHeader + 4;
  Bytes Out(Count * kLevel + Leaf.size(), 0);
  CopyAt(Out, Count * kLevel, Leaf);
  for (uint64_t Level = 0; Level < Count; Level++) {
    const uint64_t At = Level * kLevel;
    const uint64_t Inner = Out.size() - At - kLevel;
    CopyAt(Out, At, build::VolumeHeader(Out.size() - At));
    CopyAt(Out, At + kVolumeHeader, build::FileHeader(TestGuid(0x30), 4 + Inner, VolumeFile));
    Put<uint32_t>(Out, At + kVolumeHeader + kFileHeader,
                  static_cast<uint32_t>(4 + Inner) | uint32_t{build::kSectionVolume} << 24);
  }
  return Out;
}

Bytes EmptyVolumes(uint64_t Size) {
  const Bytes Header = build::VolumeHeader(kVolumeHeader);
  Bytes Out;
  while (Out.size() + Header.size() <= Size) {
    Out.insert(Out.end(), Header.begin(), Header.end());
  }
  return Out;
}

} // namespace hostile
