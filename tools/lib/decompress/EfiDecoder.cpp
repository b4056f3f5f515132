// SPDX-License-Identifier: BSD-2-Clause
// The EFI standard compression, decoded as the UEFI standard's compression chapter lays it
// out: an 8-byte header, then blocks, each of which brings three prefix codes (the Extra Set,
// which codes the Char&Len Set's code lengths; the Char&Len Set, whose symbols are literal
// bytes and match lengths; the Position Set, of how far back a match starts) and then its
// symbols. The standard's own decoder trusts the stream; this one refuses every field that
// would take it outside its arrays, its codes or its output, and says which.
#include "bytes/LittleEndianFields.h"
#include "bytes/View.h"
#include "decompress/Decompress.h"
#include "decompress/EfiBitReader.h"
#include "decompress/EfiPrefixCode.h"
#include "decompress/Refusal.h"

#include <algorithm>
#include <array>

namespace decompress {
namespace {

constexpr size_t kHeaderSize = 8;
constexpr unsigned kBlockSizeBits = 16;
constexpr unsigned kCharLenSymbols = 510; // 256 bytes, then match lengths 3 to 256
constexpr unsigned kCharLenSizeBits = 9;
constexpr unsigned kExtraSymbols = 19;
constexpr unsigned kExtraSizeBits = 5;
constexpr unsigned kPositionSymbols = 31; // what the standard's decoder takes in both variants
constexpr unsigned kFirstMatch = 256;
constexpr unsigned kMatchLengthBias = 253; // symbol 256 is a match of 3 bytes
constexpr unsigned kShortLengthBits = 3;
constexpr unsigned kLongLength = 7; // a length of 7 or more goes on in unary
constexpr unsigned kZeroRunAt = 3;  // after the Extra Set's third length comes a run of zeros
constexpr unsigned kZeroRunBits = 2;

static_assert(kCharLenSymbols <= EfiPrefixCode::kMaxSymbols);

// The variants differ in one field only: the width of the Position Set's size.
unsigned PositionSizeBits(EfiVariant Variant) {
  return Variant == EfiVariant::Efi11 ? 4 : 5;
}

// One step of the decoding: done, or why the stream is refused.
using Step = result::Result<void>;

class Decoder {
public:
  Decoder(std::span<const uint8_t> Bits, EfiVariant Variant)
      : Bits_(Bits), PositionSizeBits_(PositionSizeBits(Variant)) {}

  Decoded Decode(uint32_t Size);

private:
  Step ReadBlockHeader();
  Step ReadSmallSet(unsigned Symbols, unsigned SizeBits, bool ZeroRun, EfiPrefixCode &Code,
                    const char *Name);
  Step ReadCharLenSet();
  Step ReadSetSize(unsigned Symbols, unsigned SizeBits, EfiPrefixCode &Code, const std::string &Set,
                   uint32_t &Size);
  Step CopyMatch(unsigned Length, uint32_t Size, std::vector<uint8_t> &Out);
  Step Overrun() const;

  EfiBitReader Bits_;
  unsigned PositionSizeBits_;
  uint32_t SymbolsLeft_ = 0; // in the current block
  EfiPrefixCode Extra_;
  EfiPrefixCode CharLen_;
  EfiPrefixCode Position_;
};

Decoded Decoder::Decode(uint32_t Size) {
  std::vector<uint8_t> Out;
  while (Out.size() < Size) {
    if (SymbolsLeft_ == 0) {
      if (Step Read = ReadBlockHeader(); !Read) {
        return RefusedAfter(Read.Reason(), Out.size());
      }
    }
    SymbolsLeft_--;
    unsigned Symbol = CharLen_.Decode(Bits_);
    if (Symbol < kFirstMatch) {
      Out.push_back(static_cast<uint8_t>(Symbol));
    } else if (Step Copied = CopyMatch(Symbol - kMatchLengthBias, Size, Out); !Copied) {
      return RefusedAfter(Copied.Reason(), Out.size());
    }
  }
  // What follows the last symbol that is needed (the rest of a block, padding, the terminator)
  // is not read.
  if (Step Ended = Overrun(); !Ended) {
    return RefusedAfter(Ended.Reason(), Out.size());
  }
  return Taken(std::move(Out));
}

Step Decoder::ReadBlockHeader() {
  if (Step Ended = Overrun(); !Ended) {
    return Ended;
  }
  // The standard's decoder takes 0 for 65536 symbols; no compressor writes it.
  SymbolsLeft_ = Bits_.Get(kBlockSizeBits);
  if (SymbolsLeft_ == 0) {
    return Refused("a block of 0 symbols");
  }
  Step Read = ReadSmallSet(kExtraSymbols, kExtraSizeBits, true, Extra_, "the Extra Set");
  if (Read) {
    Read = ReadCharLenSet();
  }
  if (Read) {
    Read = ReadSmallSet(kPositionSymbols, PositionSizeBits_, false, Position_, "the Position Set");
  }
  return Read;
}

// A set's size, SizeBits wide, into Size; a size of 0 is followed by the set's single symbol,
// which then makes Code.
Step Decoder::ReadSetSize(unsigned Symbols, unsigned SizeBits, EfiPrefixCode &Code,
                          const std::string &Set, uint32_t &Size) {
  Size = Bits_.Get(SizeBits);
  if (Size == 0) {
    uint32_t Symbol = Bits_.Get(SizeBits);
    if (Symbol >= Symbols) {
      return Refused(Set + " has the single symbol " + std::to_string(Symbol) + ", not below " +
                     std::to_string(Symbols));
    }
    Code.Single(static_cast<uint16_t>(Symbol));
    return {};
  }
  if (Size > Symbols) {
    return Refused(Set + " has " + std::to_string(Size) + " code lengths, more than its " +
                   std::to_string(Symbols) + " symbols");
  }
  return {};
}

// The Extra and the Position Set: their size, then each code length in 3 bits, or from 7 on in
// unary. Lengths past the size are 0.
Step Decoder::ReadSmallSet(unsigned Symbols, unsigned SizeBits, bool ZeroRun, EfiPrefixCode &Code,
                           const char *Name) {
  std::string Set = Name;
  uint32_t Size = 0;
  if (Step Read = ReadSetSize(Symbols, SizeBits, Code, Set, Size); !Read || Size == 0) {
    return Read;
  }
  std::array<uint8_t, std::max(kExtraSymbols, kPositionSymbols)> Lengths{};
  unsigned Index = 0;
  while (Index < Size) {
    unsigned Length = Bits_.Get(kShortLengthBits);
    if (Length == kLongLength) {
      while (Bits_.Get(1) == 1) {
        if (++Length > EfiPrefixCode::kMaxLength) {
          return Refused(Set + " has a code length above 16");
        }
      }
    }
    Lengths[Index++] = static_cast<uint8_t>(Length);
    // The run is at most 3 zeros and ends at the sixth length at most: inside the array.
    if (ZeroRun && Index == kZeroRunAt) {
      Index += Bits_.Get(kZeroRunBits);
    }
  }
  if (!Code.Build(std::span(Lengths).first(Symbols))) {
    return Refused(Set + "'s code lengths do not make a complete prefix code");
  }
  return {};
}

// The Char&Len Set: its size, then its code lengths coded with the Extra Set, where 0, 1 and 2
// start runs of zeros (one; 3 to 18; 20 to 531) and any other value t is a length of t - 2.
Step Decoder::ReadCharLenSet() {
  uint32_t Size = 0;
  if (Step Read =
          ReadSetSize(kCharLenSymbols, kCharLenSizeBits, CharLen_, "the Char&Len Set", Size);
      !Read || Size == 0) {
    return Read;
  }
  std::array<uint8_t, kCharLenSymbols> Lengths{};
  unsigned Index = 0;
  while (Index < Size) {
    unsigned Coded = Extra_.Decode(Bits_);
    if (Coded > 2) {
      Lengths[Index++] = static_cast<uint8_t>(Coded - 2);
      continue;
    }
    unsigned Zeros = Coded == 0 ? 1 : Coded == 1 ? Bits_.Get(4) + 3 : Bits_.Get(9) + 20;
    if (Zeros > kCharLenSymbols - Index) {
      return Refused("a run of zero lengths goes past the Char&Len Set's 510 symbols");
    }
    Index += Zeros;
  }
  if (!CharLen_.Build(Lengths)) {
    return Refused("the Char&Len Set's code lengths do not make a complete prefix code");
  }
  return {};
}

// A match: Length bytes from Distance bytes back, where the Position Set's symbol s gives the
// distance's bit length and s - 1 bits follow with the rest of it. Source and destination may
// overlap, which repeats the bytes: they are copied one at a time.
Step Decoder::CopyMatch(unsigned Length, uint32_t Size, std::vector<uint8_t> &Out) {
  unsigned Symbol = Position_.Decode(Bits_);
  uint64_t Back = Symbol <= 1 ? Symbol : (uint64_t{1} << (Symbol - 1)) + Bits_.Get(Symbol - 1);
  uint64_t Distance = Back + 1;
  if (Distance > Out.size()) {
    return Refused("a match reaches " + std::to_string(Distance) + " bytes back from byte " +
                   std::to_string(Out.size()) + ", before the start of the data");
  }
  size_t From = Out.size() - Distance;
  size_t Count = std::min<size_t>(Length, Size - Out.size());
  for (size_t Index = 0; Index < Count; Index++) {
    uint8_t Byte = Out[From + Index];
    Out.push_back(Byte);
  }
  return {};
}

Step Decoder::Overrun() const {
  if (!Bits_.Overrun()) {
    return {};
  }
  return Refused("the stream ends inside its data: decoding reads " +
                 std::to_string(Bits_.Taken()) + " bits of its " + std::to_string(Bits_.Size()) +
                 " bytes");
}

} // namespace

Decoded DecodeEfi(std::span<const uint8_t> Stream, EfiVariant Variant, uint64_t Limit) {
  if (Stream.size() < kHeaderSize) {
    return Refused("the stream is shorter than its 8-byte header");
  }
  uint64_t CompSize = bytes::Get<uint32_t>(Stream, 0);
  uint32_t OrigSize = bytes::Get<uint32_t>(Stream, 4);
  if (CompSize > Stream.size() - kHeaderSize) {
    return Refused("the header's compressed size of " + std::to_string(CompSize) +
                   " bytes goes past the " + std::to_string(Stream.size() - kHeaderSize) +
                   " bytes after it");
  }
  if (OrigSize > Limit) {
    return SizeOverLimit(OrigSize, Limit);
  }
  return Decoder(bytes::Within(Stream, kHeaderSize, CompSize), Variant).Decode(OrigSize);
}

} // namespace decompress
