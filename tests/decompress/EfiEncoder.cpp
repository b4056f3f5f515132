// SPDX-License-Identifier: BSD-2-Clause
#include "EfiEncoder.h"

#include "EfiBitWriter.h"
#include "bytes/LittleEndianFields.h"

#include <algorithm>
#include <array>
#include <functional>
#include <queue>
#include <stdexcept>

namespace efi_test {
namespace {

// Turns bytes into an EFI standard compression stream for the decoder tests, in either variant.
// The data is first parsed whole into literals and matches, then cut into blocks of a set number
// of symbols. Each block counts its own symbols, builds its codes from the counts and writes them
// ahead of the coded symbols. Blocks follow one another in a single bit writer without byte
// alignment, so padding comes only after the last one. The container then puts the two size fields
// in front.
constexpr unsigned kCharLenSymbols = 510;
constexpr unsigned kExtraSymbols = 19;
constexpr unsigned kMaxCodeLength = 16;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 256;
constexpr unsigned kChainSteps = 48;
constexpr unsigned kHashBits = 15;

struct Variant {
  // Width of the Position Set's size field, and also of the symbol written in its place when the
  // set has just one.
  unsigned PositionSizeBits;
  unsigned PositionSymbols; // NP: a position of s bits is symbol s, so P < 2^(NP - 1)
};

Variant VariantOf(decompress::EfiVariant Which) {
  // EFI 1.1 has the 8 KiB window of its 4-bit Position Set, Tiano the 512 KiB one.
  return Which == decompress::EfiVariant::Efi11 ? Variant{4, 14} : Variant{5, 20};
}

// A literal byte (Code < 256) or a match of Code - 253 bytes, Back + 1 bytes back.
struct Symbol {
  uint16_t Code = 0;
  uint32_t Back = 0;
};

// Bits needed to hold Value, with 0 for 0: 1 gives 1, 5 gives 3, 8190 gives 13. The result serves
// directly as a position's symbol in the Position Set.
unsigned BitLength(uint32_t Value) {
  unsigned Bits = 0;
  for (; Value != 0; Value >>= 1) {
    Bits++;
  }
  return Bits;
}

// Greedy matching: at each byte, the longest earlier match that the hash chain of its first
// three bytes finds within the window.
std::vector<Symbol> Parse(std::span<const uint8_t> Data, uint32_t MaxBack) {
  std::vector<int64_t> Head(size_t{1} << kHashBits, -1);
  // Previous[At] is the next older position with the same hash, or -1, so a chain runs from the
  // nearest candidate to the farthest.
  std::vector<int64_t> Previous(Data.size(), -1);
  auto Hash = [&](size_t At) {
    // Reads three bytes, so At + 2 must lie inside the data; both callers check this first. The
    // product wraps at 32 bits and its top 15 bits pick the slot.
    uint32_t Key = (Data[At] << 16) | (Data[At + 1] << 8) | Data[At + 2];
    return (Key * 2654435761u) >> (32 - kHashBits);
  };
  auto Insert = [&](size_t At) {
    if (At + kMinMatch <= Data.size()) {
      uint32_t Key = Hash(At);
      Previous[At] = Head[Key];
      Head[Key] = static_cast<int64_t>(At);
    }
  };
  std::vector<Symbol> Symbols;
  size_t At = 0;
  while (At < Data.size()) {
    size_t Best = 0;
    size_t BestFrom = 0;
    size_t Longest = std::min<size_t>(kMaxMatch, Data.size() - At);
    if (Longest >= kMinMatch) {
      int64_t From = Head[Hash(At)];
      // The step limit bounds the time spent on repetitive data, at the price of sometimes missing
      // a longer match further back.
      for (unsigned Step = 0; Step < kChainSteps && From >= 0; Step++) {
        // Positions only get older along the chain, so once one is outside the window the rest are
        // too.
        if (At - static_cast<size_t>(From) - 1 > MaxBack) {
          break;
        }
        size_t Length = 0;
        // Compares from the first byte because different keys can share a hash. The match may run
        // past At into the bytes it produces itself: in a run of one byte, a literal is followed
        // by matches with Back 0.
        while (Length < Longest && Data[static_cast<size_t>(From) + Length] == Data[At + Length]) {
          Length++;
        }
        // Strictly longer, so among equal lengths the nearest match wins, and its smaller Back
        // needs no more extra bits.
        if (Length > Best) {
          Best = Length;
          BestFrom = static_cast<size_t>(From);
        }
        From = Previous[static_cast<size_t>(From)];
      }
    }
    if (Best >= kMinMatch) {
      Symbols.push_back(
          {static_cast<uint16_t>(Best + 253), static_cast<uint32_t>(At - BestFrom - 1)});
    } else {
      Best = 1;
      Symbols.push_back({Data[At], 0});
    }
    // Every byte a match covers is entered too, so later matches can start inside it. This happens
    // after the search, which keeps a position from finding itself.
    for (size_t Index = 0; Index < Best; Index++) {
      Insert(At + Index);
    }
    At += Best;
  }
  return Symbols;
}

// Huffman code lengths of at most 16 bits; unused symbols get 0. Where a code would be longer,
// the counts are halved (keeping every used symbol) until none is.
std::vector<uint8_t> CodeLengths(std::vector<uint32_t> Counts) {
  std::vector<uint8_t> Lengths(Counts.size());
  for (;;) {
    using Node = std::pair<uint64_t, size_t>; // weight, node number
    std::priority_queue<Node, std::vector<Node>, std::greater<>> Queue;
    // Nodes below Counts.size() are the symbols; each merge appends one more, so the root is the
    // last node. At least two symbols must be used: with one, no root is made and the walk below
    // might not end.
    std::vector<size_t> Parent(Counts.size(), 0);
    for (size_t Symbol = 0; Symbol < Counts.size(); Symbol++) {
      if (Counts[Symbol] != 0) {
        Queue.push({Counts[Symbol], Symbol});
      }
    }
    while (Queue.size() > 1) {
      Node First = Queue.top();
      Queue.pop();
      Node Second = Queue.top();
      Queue.pop();
      Parent.push_back(0);
      Parent[First.second] = Parent[Second.second] = Parent.size() - 1;
      Queue.push({First.first + Second.first, Parent.size() - 1});
    }
    unsigned Longest = 0;
    for (size_t Symbol = 0; Symbol < Counts.size(); Symbol++) {
      unsigned Depth = 0;
      for (size_t Node = Symbol; Counts[Symbol] != 0 && Node != Parent.size() - 1;
           Node = Parent[Node]) {
        Depth++;
      }
      // The cast can cut off a very large depth, but then Longest exceeds 16 and these lengths are
      // computed again.
      Lengths[Symbol] = static_cast<uint8_t>(Depth);
      Longest = std::max(Longest, Depth);
    }
    if (Longest <= kMaxCodeLength) {
      return Lengths;
    }
    for (uint32_t &Count : Counts) {
      Count = Count == 0 ? 0 : std::max<uint32_t>(1, Count / 2);
    }
  }
}

// A set's code: canonical codes from the lengths, or a single symbol that takes no bits.
class SetCode {
public:
  // Codes of one length are consecutive in symbol order, and Next doubles when moving to the next
  // length. Lengths 1, 2, 2 give the codes 0, 10 and 11. With no used symbol at all, the single
  // symbol is 0.
  explicit SetCode(const std::vector<uint32_t> &Counts) {
    size_t Used = std::count_if(Counts.begin(), Counts.end(), [](uint32_t C) { return C != 0; });
    if (Used <= 1) {
      auto Found = std::find_if(Counts.begin(), Counts.end(), [](uint32_t C) { return C != 0; });
      Single = Found == Counts.end() ? 0 : static_cast<unsigned>(Found - Counts.begin());
      Lengths.assign(Counts.size(), 0);
      Codes.assign(Counts.size(), 0);
      return;
    }
    Lengths = CodeLengths(Counts);
    Codes.assign(Counts.size(), 0);
    uint32_t Next = 0;
    for (unsigned Length = 1; Length <= kMaxCodeLength; Length++) {
      for (size_t Symbol = 0; Symbol < Lengths.size(); Symbol++) {
        if (Lengths[Symbol] == Length) {
          Codes[Symbol] = Next++;
        }
      }
      Next <<= 1;
    }
  }

  bool IsSingle() const { return Single >= 0; }
  void Write(EfiBitWriter &Bits, unsigned Symbol) const {
    Bits.Put(Codes[Symbol], Lengths[Symbol]);
  }
  // How many lengths the set writes: up to its last used symbol.
  unsigned Size() const {
    unsigned Size = static_cast<unsigned>(Lengths.size());
    while (Size > 0 && Lengths[Size - 1] == 0) {
      Size--;
    }
    return Size;
  }

  // The only used symbol, or -1 when the set has real codes. In the single case all lengths stay
  // 0, so Write puts no bits.
  int Single = -1;
  std::vector<uint8_t> Lengths;
  std::vector<uint32_t> Codes;
};

// The Extra Set's symbols that code the Char&Len Set's lengths: t - 2 for a length t - 2, and
// 0, 1 (with 4 bits) or 2 (with 9 bits) for runs of zeros.
struct Coded {
  unsigned Symbol;
  uint32_t Extra = 0;
  unsigned ExtraBits = 0;
};

std::vector<Coded> CharLenLengths(const SetCode &CharLen) {
  std::vector<Coded> Out;
  unsigned Size = CharLen.Size();
  for (unsigned Index = 0; Index < Size;) {
    if (CharLen.Lengths[Index] != 0) {
      Out.push_back({CharLen.Lengths[Index++] + 2u});
      continue;
    }
    unsigned Zeros = 0;
    while (Index + Zeros < Size && CharLen.Lengths[Index + Zeros] == 0) {
      Zeros++;
    }
    Index += Zeros;
    if (Zeros <= 2) {
      // Also covers 19 zeros, which neither run form can express: symbol 1 reaches 3 to 18 and
      // symbol 2 starts at 20.
      Out.insert(Out.end(), Zeros, Coded{0});
    } else if (Zeros == 19) { // one, then 18
      Out.push_back({0});
      Out.push_back({1, 15, 4});
    } else if (Zeros <= 18) {
      Out.push_back({1, Zeros - 3, 4});
    } else {
      Out.push_back({2, Zeros - 20, 9});
    }
  }
  return Out;
}

// Lengths below 7 take 3 bits. From 7 on, three 1 bits are followed by one more for each step
// above 7, then a 0: 7 is 1110 and 9 is 111110.
void WriteLength(EfiBitWriter &Bits, unsigned Length) {
  if (Length < 7) {
    Bits.Put(Length, 3);
    return;
  }
  Bits.Put(7, 3);
  for (unsigned More = 7; More < Length; More++) {
    Bits.Put(1, 1);
  }
  Bits.Put(0, 1);
}

// The Extra or Position Set: its size, then its lengths (with the Extra Set's run of zeros
// after the third), or a size of 0 and the single symbol.
void WriteSmallSet(EfiBitWriter &Bits, const SetCode &Set, unsigned SizeBits, bool ZeroRun) {
  if (Set.IsSingle()) {
    Bits.Put(0, SizeBits);
    Bits.Put(static_cast<uint32_t>(Set.Single), SizeBits);
    return;
  }
  unsigned Size = Set.Size();
  Bits.Put(Size, SizeBits);
  for (unsigned Index = 0; Index < Size;) {
    WriteLength(Bits, Set.Lengths[Index++]);
    // The 2-bit count follows the third length even when it is 0 or the set ends there; a set of
    // fewer than three lengths has none.
    if (ZeroRun && Index == 3) {
      unsigned Zeros = 0;
      while (Zeros < 3 && Index + Zeros < Size && Set.Lengths[Index + Zeros] == 0) {
        Zeros++;
      }
      Bits.Put(Zeros, 2);
      Index += Zeros;
    }
  }
}

void WriteBlock(EfiBitWriter &Bits, std::span<const Symbol> Block, const Variant &Kind) {
  std::vector<uint32_t> CharLenCounts(kCharLenSymbols);
  std::vector<uint32_t> PositionCounts(Kind.PositionSymbols);
  for (const Symbol &Each : Block) {
    CharLenCounts[Each.Code]++;
    if (Each.Code >= 256) {
      PositionCounts[BitLength(Each.Back)]++;
    }
  }
  // Built in order of dependence: the Extra Set codes the Char&Len Set's lengths, so its counts
  // exist only once those are known. The stream carries them the other way round, Extra Set first.
  // If the Char&Len Set is a single symbol there are no lengths to code, and the Extra Set becomes
  // the single symbol 0.
  SetCode CharLen(CharLenCounts);
  std::vector<Coded> Lengths = CharLen.IsSingle() ? std::vector<Coded>{} : CharLenLengths(CharLen);
  std::vector<uint32_t> ExtraCounts(kExtraSymbols);
  for (const Coded &Each : Lengths) {
    ExtraCounts[Each.Symbol]++;
  }
  SetCode Extra(ExtraCounts);
  SetCode Position(PositionCounts);

  Bits.Put(static_cast<uint32_t>(Block.size()), 16);
  WriteSmallSet(Bits, Extra, 5, true);
  if (CharLen.IsSingle()) {
    Bits.Put(0, 9);
    Bits.Put(static_cast<uint32_t>(CharLen.Single), 9);
  } else {
    Bits.Put(CharLen.Size(), 9);
    for (const Coded &Each : Lengths) {
      Extra.Write(Bits, Each.Symbol);
      Bits.Put(Each.Extra, Each.ExtraBits);
    }
  }
  WriteSmallSet(Bits, Position, Kind.PositionSizeBits, false);
  for (const Symbol &Each : Block) {
    CharLen.Write(Bits, Each.Code);
    if (Each.Code >= 256) {
      unsigned Length = BitLength(Each.Back);
      Position.Write(Bits, Length);
      // The symbol already implies the top bit, so only the bits below it follow. Back 5 has 3
      // bits: symbol 3, then 5 - 4 = 1 in two bits. Back 0 and 1 need none.
      if (Length > 1) {
        Bits.Put(Each.Back - (1u << (Length - 1)), Length - 1);
      }
    }
  }
}

} // namespace

std::vector<uint8_t> EncodeEfi(std::span<const uint8_t> Data, decompress::EfiVariant Which,
                               const EfiEncodeOptions &Options) {
  // Zero would keep the block loop from advancing, and more than 65535 would not fit the block's
  // 16-bit symbol count.
  if (Options.BlockSymbols == 0 || Options.BlockSymbols > 0xFFFF) {
    throw std::invalid_argument("a block holds 1 to 65535 symbols");
  }
  Variant Kind = VariantOf(Which);
  // The largest Back is 8190 for EFI 1.1 and 524286 for Tiano, whose bit lengths 13 and 19 stay
  // below the 14 and 20 Position Set symbols.
  std::vector<Symbol> Symbols = Parse(Data, (1u << (Kind.PositionSymbols - 1)) - 2);
  EfiBitWriter Bits;
  for (size_t Start = 0; Start < Symbols.size(); Start += Options.BlockSymbols) {
    size_t Count = std::min<size_t>(Options.BlockSymbols, Symbols.size() - Start);
    WriteBlock(Bits, std::span(Symbols).subspan(Start, Count), Kind);
  }
  std::vector<uint8_t> Stream = Bits.Finish();
  // Added before the container is made, so the compressed size counts it. Empty data has no blocks
  // and yields just this byte behind the header.
  if (Options.Terminator) {
    Stream.push_back(0);
  }
  return EfiContainer(Stream, static_cast<uint32_t>(Data.size()));
}

// The compressed size covers Bits alone, not the 8-byte header. OrigSize is stored as given, so a
// stream made by hand can claim any size.
std::vector<uint8_t> EfiContainer(const std::vector<uint8_t> &Bits, uint32_t OrigSize) {
  std::vector<uint8_t> Stream(8);
  bytes::Put<uint32_t>(Stream, 0, static_cast<uint32_t>(Bits.size()));
  bytes::Put<uint32_t>(Stream, 4, OrigSize);
  Stream.insert(Stream.end(), Bits.begin(), Bits.end());
  return Stream;
}

} // namespace efi_test
