// SPDX-License-Identifier: BSD-2-Clause
// One table for every decoder: a good stream of each, then cut short, corrupted, with a decoded
// size field that lies either way, and held to a limit below its size.
#include "EfiEncoder.h"
#include "RealStreams.h"
#include "Samples.h"

#include "bytes/LittleEndianFields.h"
#include "decompress/Decompress.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace {

using decompress::EfiVariant;

using decompress::kNoLimit;

struct Decoder {
  const char *Name;
  size_t HeaderSize;
  size_t SizeField;  // the offset of the decoded size in the header
  size_t SizeBytes;  // and its width
  size_t CompSizeAt; // where the header gives the compressed size, or SIZE_MAX
  std::vector<uint8_t> (*Encode)(std::span<const uint8_t>);
  decompress::Decoded (*Decode)(std::span<const uint8_t>, uint64_t);
};

void PrintTo(const Decoder &Row, std::ostream *Out) {
  *Out << Row.Name;
}

const Decoder kDecoders[] = {
    {"Lzma", 13, 5, 8, SIZE_MAX,
     [](std::span<const uint8_t> Data) { return streams::LzmaSection(Data, false); },
     decompress::DecodeLzma},
    {"LzmaX86", 13, 5, 8, SIZE_MAX,
     [](std::span<const uint8_t> Data) { return streams::LzmaSection(Data, true); },
     decompress::DecodeLzmaX86},
    {"Brotli", 16, 0, 8, SIZE_MAX, streams::BrotliSection, decompress::DecodeBrotli},
    {"Efi11", 8, 4, 4, 0,
     [](std::span<const uint8_t> Data) { return efi_test::EncodeEfi(Data, EfiVariant::Efi11); },
     [](std::span<const uint8_t> Stream, uint64_t Limit) {
       return decompress::DecodeEfi(Stream, EfiVariant::Efi11, Limit);
     }},
    {"Tiano", 8, 4, 4, 0,
     [](std::span<const uint8_t> Data) { return efi_test::EncodeEfi(Data, EfiVariant::Tiano); },
     [](std::span<const uint8_t> Stream, uint64_t Limit) {
       return decompress::DecodeEfi(Stream, EfiVariant::Tiano, Limit);
     }},
};

// Garbled: refused, or decoded to other bytes of the size the header gives. Of these formats
// only LZMA's range coder notices most damage; Brotli's and the EFI standard's literals are
// bits like any other.
enum class Outcome { Refused, LimitHit, OneByteLess, Garbled };

struct Damage {
  const char *Name;
  // Changes the stream and returns the limit to decode it with.
  uint64_t (*Apply)(const Decoder &, std::vector<uint8_t> &Stream, uint64_t Size);
  Outcome Expected;
  Outcome ExpectedOfEfi; // where the EFI standard's decoder behaves otherwise
};

void PrintTo(const Damage &Row, std::ostream *Out) {
  *Out << Row.Name;
}

void SetSize(const Decoder &Kind, std::vector<uint8_t> &Stream, uint64_t Size) {
  if (Kind.SizeBytes == 4) {
    bytes::Put<uint32_t>(Stream, Kind.SizeField, static_cast<uint32_t>(Size));
  } else {
    bytes::Put<uint64_t>(Stream, Kind.SizeField, Size);
  }
}

// Keeps the header and half the data; where the header says how long the data is, it says so.
uint64_t CutInHalf(const Decoder &Kind, std::vector<uint8_t> &Stream, uint64_t) {
  size_t Kept = (Stream.size() - Kind.HeaderSize) / 2;
  Stream.resize(Kind.HeaderSize + Kept);
  if (Kind.CompSizeAt != SIZE_MAX) {
    bytes::Put<uint32_t>(Stream, Kind.CompSizeAt, static_cast<uint32_t>(Kept));
  }
  return kNoLimit;
}

// Inverts 16 bytes.
uint64_t Corrupt(std::vector<uint8_t> &Stream, size_t From) {
  for (size_t Index = From; Index < From + 16; Index++) {
    Stream[Index] ^= 0xFF;
  }
  return kNoLimit;
}

const Damage kDamages[] = {
    {"Empty",
     [](const Decoder &, std::vector<uint8_t> &Stream, uint64_t) {
       Stream.clear();
       return kNoLimit;
     },
     Outcome::Refused, Outcome::Refused},
    {"CutInsideTheHeader",
     [](const Decoder &Kind, std::vector<uint8_t> &Stream, uint64_t) {
       Stream.resize(Kind.HeaderSize - 1);
       return kNoLimit;
     },
     Outcome::Refused, Outcome::Refused},
    {"CutInHalf", CutInHalf, Outcome::Refused, Outcome::Refused},
    // The codes of the first block, or the Brotli stream's window and first meta-block.
    {"CorruptedAtTheStart",
     [](const Decoder &Kind, std::vector<uint8_t> &Stream, uint64_t) {
       return Corrupt(Stream, Kind.HeaderSize + 1);
     },
     Outcome::Refused, Outcome::Refused},
    {"CorruptedInTheMiddle",
     [](const Decoder &Kind, std::vector<uint8_t> &Stream, uint64_t) {
       return Corrupt(Stream, Kind.HeaderSize + (Stream.size() - Kind.HeaderSize) / 2);
     },
     Outcome::Garbled, Outcome::Garbled},
    {"SizeFieldOneLarger",
     [](const Decoder &Kind, std::vector<uint8_t> &Stream, uint64_t Size) {
       SetSize(Kind, Stream, Size + 1);
       return kNoLimit;
     },
     Outcome::Refused, Outcome::Refused},
    // The EFI standard stops at the decoded size, wherever that falls in the stream.
    {"SizeFieldOneSmaller",
     [](const Decoder &Kind, std::vector<uint8_t> &Stream, uint64_t Size) {
       SetSize(Kind, Stream, Size - 1);
       return kNoLimit;
     },
     Outcome::Refused, Outcome::OneByteLess},
    {"LimitOneBelowTheSize",
     [](const Decoder &, std::vector<uint8_t> &, uint64_t Size) { return Size - 1; },
     Outcome::LimitHit, Outcome::LimitHit},
};

// Text with some incompressible stretches, as in a driver image's code and data.
const std::vector<uint8_t> &Sample() {
  static const std::vector<uint8_t> Data = [] {
    std::vector<uint8_t> Bytes = samples::TextLike(40000);
    std::vector<uint8_t> Noise = samples::Random(3000);
    Bytes.insert(Bytes.begin() + 10000, Noise.begin(), Noise.end());
    return Bytes;
  }();
  return Data;
}

const std::vector<uint8_t> &GoodStream(const Decoder &Kind) {
  static std::map<std::string, std::vector<uint8_t>> Made;
  auto Found = Made.find(Kind.Name);
  if (Found == Made.end()) {
    Found = Made.emplace(Kind.Name, Kind.Encode(Sample())).first;
  }
  return Found->second;
}

class BadStreams : public testing::TestWithParam<std::tuple<Decoder, Damage>> {};

TEST_P(BadStreams, AreRefusedWithAReason) {
  const auto &[Kind, Harm] = GetParam();
  const std::vector<uint8_t> &Data = Sample();
  std::vector<uint8_t> Stream = GoodStream(Kind);
  const decompress::Decoded Good = Kind.Decode(Stream, kNoLimit);
  ASSERT_TRUE(Good && *Good == Data) << Good.Reason();
  uint64_t Limit = Harm.Apply(Kind, Stream, Data.size());
  const decompress::Decoded Decoded = Kind.Decode(Stream, Limit);
  Outcome Expected = Kind.CompSizeAt == SIZE_MAX ? Harm.Expected : Harm.ExpectedOfEfi;
  if (Expected == Outcome::OneByteLess) {
    ASSERT_TRUE(Decoded.Ok()) << Decoded.Reason();
    EXPECT_TRUE(*Decoded == std::vector<uint8_t>(Data.begin(), Data.end() - 1));
    return;
  }
  if (Expected == Outcome::Garbled && Decoded.Ok()) {
    EXPECT_EQ(Decoded->size(), Data.size());
    EXPECT_FALSE(*Decoded == Data);
    return;
  }
  EXPECT_FALSE(Decoded.Ok());
  EXPECT_NE(Decoded.Reason(), "");
  EXPECT_EQ(decompress::OverLimit(Decoded), Expected == Outcome::LimitHit) << Decoded.Reason();
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadStreams, testing::Combine(testing::ValuesIn(kDecoders), testing::ValuesIn(kDamages)),
    [](const auto &Info) {
      return std::string(std::get<0>(Info.param).Name) + std::get<1>(Info.param).Name;
    });

} // namespace
