// SPDX-License-Identifier: BSD-2-Clause
// The EFI standard compression decoder: round trips through the test encoder in both variants,
// each variant's streams under the other's width, and one stream made by hand for each check
// that a hostile stream must meet.
#include "EfiBitWriter.h"
#include "EfiEncoder.h"
#include "Samples.h"

#include "bytes/LittleEndianFields.h"
#include "decompress/Decompress.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using decompress::EfiVariant;
using efi_test::EfiBitWriter;
using efi_test::EfiContainer;
using efi_test::EfiEncodeOptions;
using efi_test::EncodeEfi;

using decompress::kNoLimit;
constexpr EfiVariant kVariants[] = {EfiVariant::Efi11, EfiVariant::Tiano};

const char *NameOf(EfiVariant Variant) {
  return Variant == EfiVariant::Efi11 ? "EFI 1.1" : "Tiano";
}

std::vector<uint8_t> Repeated(size_t Size, uint8_t Byte) {
  return std::vector<uint8_t>(Size, Byte);
}

struct RoundTrip {
  const char *Name;
  std::vector<uint8_t> Data;
  EfiEncodeOptions Options;
};

TEST(EfiRoundTrip, EveryShapeOfDataDecodesToItselfInBothVariants) {
  const RoundTrip Cases[] = {
      {"empty", {}, {}},
      {"one byte", {0x5A}, {}},
      {"one byte repeated: one literal, then matches", Repeated(5000, 0xFF), {}},
      {"text", samples::TextLike(100000), {}},
      {"random 64 KiB in blocks of 65535 symbols and 1", samples::Random(65536), {0xFFFF, true}},
      {"x86 code", samples::X86Code(64 * 1024), {}},
      {"a block for every symbol", samples::TextLike(3000), {1, true}},
      {"blocks of 100 symbols", samples::TextLike(20000), {100, true}},
      {"two full blocks of literals, then the end", samples::Random(200), {100, true}},
      {"without the terminator byte", samples::TextLike(20000), {0x4000, false}},
      {"matches 8 KiB back, the EFI 1.1 window",
       [] {
         std::vector<uint8_t> Data = samples::Random(8190);
         std::vector<uint8_t> Again(Data);
         Data.insert(Data.end(), Again.begin(), Again.end());
         return Data;
       }(),
       {}},
  };
  for (const RoundTrip &Case : Cases) {
    for (EfiVariant Variant : kVariants) {
      SCOPED_TRACE(std::string(Case.Name) + ", " + NameOf(Variant));
      std::vector<uint8_t> Stream = EncodeEfi(Case.Data, Variant, Case.Options);
      decompress::Decoded Decoded = decompress::DecodeEfi(Stream, Variant, Case.Data.size());
      ASSERT_TRUE(Decoded.Ok()) << Decoded.Reason();
      EXPECT_TRUE(*Decoded == Case.Data);
    }
  }
}

// Nothing in a stream says which variant wrote it. Decoding with the other variant's width of
// the Position Set's size misreads the rest of the block header: the checks catch it in any
// block that has matches, as real data does. A block of literals alone has a Position Set of
// one symbol, which leaves the header 2 bits off: it may decode, to other bytes, so a reader
// that tries both variants checks what it gets.
TEST(EfiRoundTrip, EachVariantsStreamIsRefusedUnderTheOthersWidth) {
  for (const std::vector<uint8_t> &Data : {samples::TextLike(30000), samples::X86Code(30000),
                                           Repeated(100, 0), samples::TextLike(300)}) {
    for (EfiVariant Variant : kVariants) {
      EfiVariant Other = Variant == EfiVariant::Efi11 ? EfiVariant::Tiano : EfiVariant::Efi11;
      SCOPED_TRACE(std::string("written as ") + NameOf(Variant) + ", " +
                   std::to_string(Data.size()) + " bytes");
      decompress::Decoded Decoded =
          decompress::DecodeEfi(EncodeEfi(Data, Variant), Other, kNoLimit);
      EXPECT_FALSE(Decoded.Ok());
      EXPECT_NE(Decoded.Reason(), "");
    }
  }
  std::vector<uint8_t> Literals = samples::Random(5000);
  for (EfiVariant Variant : kVariants) {
    EfiVariant Other = Variant == EfiVariant::Efi11 ? EfiVariant::Tiano : EfiVariant::Efi11;
    decompress::Decoded Decoded =
        decompress::DecodeEfi(EncodeEfi(Literals, Variant), Other, kNoLimit);
    EXPECT_FALSE(Decoded && *Decoded == Literals) << NameOf(Variant);
  }
}

// Streams made by hand. A block whose three sets are single symbols takes no bits per symbol:
// each is CharLen, and each match is Position bytes back.
void SingleSymbolBlock(EfiBitWriter &Bits, uint16_t Symbols, unsigned CharLen, unsigned Position,
                       unsigned PositionSizeBits = 5) {
  Bits.Put(Symbols, 16);
  Bits.Put(0, 5); // the Extra Set: one symbol, 0
  Bits.Put(0, 5);
  Bits.Put(0, 9); // the Char&Len Set: one symbol
  Bits.Put(CharLen, 9);
  Bits.Put(0, PositionSizeBits); // the Position Set: one symbol
  Bits.Put(Position, PositionSizeBits);
}

struct CheckCase {
  const char *Name;
  std::string Error; // a part of the refusal; empty where the stream decodes
  std::function<std::vector<uint8_t>()> Stream;
  EfiVariant Variant = EfiVariant::Tiano;
  uint64_t Limit = kNoLimit;
  std::vector<uint8_t> Bytes = {}; // what it decodes to
};

void PrintTo(const CheckCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class EfiChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(EfiChecks, StreamMeetsTheCheck) {
  const CheckCase &Case = GetParam();
  decompress::Decoded Decoded = decompress::DecodeEfi(Case.Stream(), Case.Variant, Case.Limit);
  if (Case.Error.empty()) {
    ASSERT_TRUE(Decoded.Ok()) << Decoded.Reason();
    EXPECT_TRUE(*Decoded == Case.Bytes);
  } else {
    EXPECT_FALSE(Decoded.Ok());
    EXPECT_NE(Decoded.Reason().find(Case.Error), std::string::npos) << Decoded.Reason();
  }
  EXPECT_EQ(decompress::OverLimit(Decoded), Case.Limit != kNoLimit);
}

// Bits behind a header whose OrigSize is Size.
std::function<std::vector<uint8_t>()> Stream(std::function<void(EfiBitWriter &)> Write,
                                             uint32_t Size = 1) {
  return [Write, Size] {
    EfiBitWriter Bits;
    Write(Bits);
    return EfiContainer(Bits.Finish(), Size);
  };
}

// A block of one symbol whose Extra Set (Tiano: its sets' sizes are 5 bits wide) is written
// by Extra, and whose other sets follow from there.
std::function<std::vector<uint8_t>()> BlockFrom(std::function<void(EfiBitWriter &)> Extra) {
  return Stream([Extra](EfiBitWriter &Bits) {
    Bits.Put(1, 16);
    Extra(Bits);
  });
}

std::vector<uint8_t> WithCompSize(std::vector<uint8_t> Stream, uint32_t CompSize) {
  bytes::Put<uint32_t>(Stream, 0, CompSize);
  return Stream;
}

// An EFI 1.1 stream whose compressed size leaves out its last Bytes bytes: 1 is the terminator.
std::vector<uint8_t> CutBy(uint32_t Bytes) {
  std::vector<uint8_t> Whole = EncodeEfi(samples::TextLike(2000), EfiVariant::Efi11);
  return WithCompSize(Whole, bytes::Get<uint32_t>(Whole, 0) - Bytes);
}

const CheckCase kChecks[] = {
    {"ShorterThanTheHeader", "shorter than its 8-byte header",
     [] { return std::vector<uint8_t>(7); }},
    {"CompressedSizePastTheInput", "compressed size of 4294967295 bytes goes past",
     [] { return WithCompSize(EncodeEfi(samples::TextLike(100), EfiVariant::Tiano), 0xFFFFFFFF); }},
    {.Name = "DecodedSizeAboveTheLimit",
     .Error = "more than the limit of 99",
     .Stream = [] { return EncodeEfi(samples::TextLike(100), EfiVariant::Tiano); },
     .Limit = 99},
    {"DecodedSizeZero", "", Stream([](EfiBitWriter &Bits) { Bits.Put(0, 16); }, 0)},
    {"BlockOfNoSymbols", "a block of 0 symbols",
     Stream([](EfiBitWriter &Bits) { Bits.Put(0, 16); })},
    {"ExtraSetLargerThan19", "the Extra Set has 20 code lengths, more than its 19",
     BlockFrom([](EfiBitWriter &Bits) { Bits.Put(20, 5); })},
    {"ExtraSetSingleSymbol19", "the Extra Set has the single symbol 19, not below 19",
     BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(0, 5);
       Bits.Put(19, 5);
     })},
    {"CodeLengthAbove16", "the Extra Set has a code length above 16",
     BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(1, 5);
       Bits.Put(7, 3);
       Bits.Put(0x3FF, 10); // 7 and ten more: 17
     })},
    {"CodeLength16IsTaken", "the Extra Set's code lengths do not make a complete",
     BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(1, 5);
       Bits.Put(7, 3);
       Bits.Put(0x1FF, 9); // 7 and nine more: 16, the longest, then the 0 that ends it
       Bits.Put(0, 1);
     })},
    {"IncompleteExtraSet", "the Extra Set's code lengths do not make a complete",
     BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(2, 5); // lengths 1 and 2 leave a quarter of the codes unused
       Bits.Put(1, 3);
       Bits.Put(2, 3);
     })},
    {"OverfullExtraSet", "the Extra Set's code lengths do not make a complete",
     BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(3, 5); // three codes of 1 bit
       Bits.Put(1, 3);
       Bits.Put(1, 3);
       Bits.Put(1, 3);
       Bits.Put(0, 2);
     })},
    {"ExtraSetOfZeroLengths", "the Extra Set's code lengths do not make a complete",
     BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(3, 5);
       Bits.Put(0, 9);
       Bits.Put(0, 2);
     })},
    {"CharLenSetLargerThan510", "the Char&Len Set has 511 code lengths, more than its 510",
     BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(0, 10);
       Bits.Put(511, 9);
     })},
    {"CharLenSetSingleSymbol510", "the Char&Len Set has the single symbol 510, not below 510",
     BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(0, 10);
       Bits.Put(0, 9);
       Bits.Put(510, 9);
     })},
    {"ZeroRunPast510", "a run of zero lengths goes past the Char&Len Set's 510",
     BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(0, 5); // the Extra Set's single symbol 2: every length is a long run of zeros
       Bits.Put(2, 5);
       Bits.Put(510, 9);
       Bits.Put(491, 9); // 511 zeros
     })},
    {"ZeroRunTo510IsTakenButIncomplete", "the Char&Len Set's code lengths do not make a complete",
     BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(0, 5);
       Bits.Put(2, 5);
       Bits.Put(510, 9);
       Bits.Put(490, 9); // 510 zeros: the whole set, and no code at all
     })},
    {"IncompleteCharLenSet", "the Char&Len Set's code lengths do not make a complete",
     BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(0, 5); // the Extra Set's single symbol 3: every length is 1
       Bits.Put(3, 5);
       Bits.Put(1, 9); // one code of 1 bit
     })},
    {"PositionSetSingleSymbol31", "the Position Set has the single symbol 31, not below 31",
     BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(0, 10);
       Bits.Put(0, 9);
       Bits.Put('a', 9);
       Bits.Put(0, 5);
       Bits.Put(31, 5);
     })},
    {.Name = "IncompletePositionSet",
     .Error = "the Position Set's code lengths do not make a complete",
     .Stream = BlockFrom([](EfiBitWriter &Bits) {
       Bits.Put(0, 10);
       Bits.Put(0, 9);
       Bits.Put('a', 9);
       Bits.Put(1, 4); // EFI 1.1: one code of 1 bit
       Bits.Put(1, 3);
     }),
     .Variant = EfiVariant::Efi11},
    {"MatchBeforeTheStart", "a match reaches 1 bytes back from byte 0, before the start",
     Stream([](EfiBitWriter &Bits) { SingleSymbolBlock(Bits, 1, 256, 0); }, 3)},
    {.Name = "MatchOneByteTooFarBack",
     .Error = "a match reaches 2 bytes back from byte 1, before the start",
     .Stream = Stream(
         [](EfiBitWriter &Bits) {
           SingleSymbolBlock(Bits, 1, 'a', 0, 4);
           SingleSymbolBlock(Bits, 1, 256, 1, 4);
         },
         4),
     .Variant = EfiVariant::Efi11},
    {.Name = "MatchCopyStopsAtTheDecodedSize",
     .Error = "",
     .Stream = Stream(
         [](EfiBitWriter &Bits) {
           SingleSymbolBlock(Bits, 1, 'a', 0);
           SingleSymbolBlock(Bits, 1, 509, 0); // 256 bytes, cut to 9
         },
         10),
     .Bytes = Repeated(10, 'a')},
    {"BitsPastTheEnd", "the stream ends inside its data: decoding reads 54 bits of its 2 bytes",
     Stream([](EfiBitWriter &Bits) { Bits.Put(1, 16); })},
    {.Name = "CutBeforeTheTerminator",
     .Error = "",
     .Stream = [] { return CutBy(1); },
     .Variant = EfiVariant::Efi11,
     .Bytes = samples::TextLike(2000)},
    {.Name = "CutInsideTheLastSymbol",
     .Error = "the stream ends inside its data",
     .Stream = [] { return CutBy(3); },
     .Variant = EfiVariant::Efi11},
};

INSTANTIATE_TEST_SUITE_P(Checks, EfiChecks, testing::ValuesIn(kChecks),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
