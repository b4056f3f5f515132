// SPDX-License-Identifier: BSD-2-Clause
// LZMA, LZMA + x86 BCJ and Brotli streams made by real compressors, decoded through the
// decoders' interface.
#include "RealStreams.h"
#include "Samples.h"

#include "bytes/LittleEndianFields.h"
#include "decompress/Decompress.h"

#include <gtest/gtest.h>

namespace {

using decompress::kNoLimit;

void ExpectDecoded(const decompress::Decoded &Decoded, const std::vector<uint8_t> &Original) {
  ASSERT_TRUE(Decoded.Ok()) << Decoded.Reason();
  EXPECT_EQ(Decoded->size(), Original.size());
  EXPECT_TRUE(*Decoded == Original);
}

TEST(Lzma, XzStreamsDecodeWithTheSizeUnknownAndWithTheRealSize) {
  for (const std::vector<uint8_t> &Data :
       {samples::TextLike(300000), samples::Random(70000), std::vector<uint8_t>{}}) {
    std::vector<uint8_t> Stream = streams::XzAlone(Data);
    // xz writes "unknown" and ends the data with the end marker; firmware's tools write the
    // size, which the marker may then follow.
    ASSERT_EQ(bytes::Get<uint64_t>(Stream, 5), streams::kUnknownSize);
    ExpectDecoded(decompress::DecodeLzma(Stream, kNoLimit), Data);
    ExpectDecoded(decompress::DecodeLzma(streams::WithSize(Stream, Data.size()), kNoLimit), Data);
  }
}

TEST(Lzma, StreamWithoutEndMarkerEndsAtItsHeadersSize) {
  std::vector<uint8_t> Data = samples::TextLike(200000, 7);
  std::vector<uint8_t> Stream = streams::LzmaSection(Data, false);
  ExpectDecoded(decompress::DecodeLzma(Stream, kNoLimit), Data);
  // Bytes after the stream, as a section's alignment may leave, are not part of it.
  Stream.insert(Stream.end(), {0, 0, 0, 0xFF});
  ExpectDecoded(decompress::DecodeLzma(Stream, kNoLimit), Data);
}

TEST(LzmaX86, UndoesLiblzmasX86EncodingAfterTheLzmaData) {
  std::vector<uint8_t> Code = samples::X86Code(256 * 1024);
  std::vector<uint8_t> Stream = streams::LzmaSection(Code, true);
  ExpectDecoded(decompress::DecodeLzmaX86(Stream, kNoLimit), Code);
  // The plain decoder gives the filtered bytes: the sample's calls did change.
  decompress::Decoded Filtered = decompress::DecodeLzma(Stream, kNoLimit);
  ASSERT_TRUE(Filtered.Ok()) << Filtered.Reason();
  ASSERT_EQ(Filtered->size(), Code.size());
  EXPECT_FALSE(*Filtered == Code);
  // Data without calls passes the filter unchanged.
  std::vector<uint8_t> Text = samples::TextLike(50000);
  ExpectDecoded(decompress::DecodeLzmaX86(streams::LzmaSection(Text, true), kNoLimit), Text);
}

TEST(Brotli, BrotliProgramsStreamsDecodeBehindTheSizeHeader) {
  for (const std::vector<uint8_t> &Data :
       {samples::TextLike(300000), samples::Random(70000), std::vector<uint8_t>{1}}) {
    ExpectDecoded(decompress::DecodeBrotli(streams::BrotliSection(Data), kNoLimit), Data);
  }
  ExpectDecoded(decompress::DecodeBrotli(streams::BrotliSection({}), 0), {});
}

// Every decoder holds at most Limit bytes: a size above it is refused before decoding.
TEST(Limits, DecodedSizeAboveTheLimitIsRefusedAndEqualToItDecodes) {
  std::vector<uint8_t> Data = samples::TextLike(100000);
  struct Decoder {
    const char *Name;
    decompress::Decoded (*Decode)(std::span<const uint8_t>, uint64_t);
    std::vector<uint8_t> Stream;
  };
  const Decoder Decoders[] = {
      {"lzma", decompress::DecodeLzma, streams::LzmaSection(Data, false)},
      {"lzma of unknown size", decompress::DecodeLzma, streams::XzAlone(Data)},
      {"lzma+x86", decompress::DecodeLzmaX86, streams::LzmaSection(Data, true)},
      {"brotli", decompress::DecodeBrotli, streams::BrotliSection(Data)},
  };
  for (const Decoder &Each : Decoders) {
    SCOPED_TRACE(Each.Name);
    ExpectDecoded(Each.Decode(Each.Stream, Data.size()), Data);
    decompress::Decoded Over = Each.Decode(Each.Stream, Data.size() - 1);
    EXPECT_TRUE(decompress::OverLimit(Over));
    EXPECT_NE(Over.Reason(), "");
  }
}

} // namespace
