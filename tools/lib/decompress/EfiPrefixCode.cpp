// SPDX-License-Identifier: BSD-2-Clause
#include "decompress/EfiPrefixCode.h"

namespace decompress {

bool EfiPrefixCode::Build(std::span<const uint8_t> Lengths) {
  SingleSymbol_ = false;
  Count_.fill(0);
  if (Lengths.size() > kMaxSymbols) {
    return false;
  }
  for (uint8_t Length : Lengths) {
    if (Length > kMaxLength) {
      return false;
    }
    Count_[Length]++;
  }
  // Each code of length L covers 2^(16 - L) of the 2^16 sequences of 16 bits.
  uint32_t Covered = 0;
  for (unsigned Length = 1; Length <= kMaxLength; Length++) {
    Covered += uint32_t{Count_[Length]} << (kMaxLength - Length);
  }
  if (Covered != uint32_t{1} << kMaxLength) {
    return false;
  }

  // Canonical codes: shorter codes first, and within a length in the order of the symbols.
  std::array<uint32_t, kLengthSlots> NextCode{};
  std::array<uint16_t, kLengthSlots> NextSorted{};
  for (unsigned Length = 2; Length <= kMaxLength; Length++) {
    NextCode[Length] = (NextCode[Length - 1] + Count_[Length - 1]) << 1;
    NextSorted[Length] = static_cast<uint16_t>(NextSorted[Length - 1] + Count_[Length - 1]);
  }
  Table_.fill(Entry{});
  for (size_t Symbol = 0; Symbol < Lengths.size(); Symbol++) {
    unsigned Length = Lengths[Symbol];
    if (Length == 0) {
      continue;
    }
    Sorted_[NextSorted[Length]++] = static_cast<uint16_t>(Symbol);
    uint32_t Code = NextCode[Length]++;
    if (Length <= kTableBits) {
      unsigned Spread = kTableBits - Length;
      for (uint32_t Index = Code << Spread; Index < (Code + 1) << Spread; Index++) {
        Table_[Index] = Entry{static_cast<uint16_t>(Symbol), static_cast<uint8_t>(Length)};
      }
    }
  }
  return true;
}

void EfiPrefixCode::Single(uint16_t Symbol) {
  SingleSymbol_ = true;
  Symbol_ = Symbol;
}

// The codes of one length are consecutive numbers, starting at First: a prefix of L bits is a
// code exactly when it lies in [First, First + Count_[L]).
uint16_t EfiPrefixCode::DecodeLong(EfiBitReader &Bits) const {
  uint32_t Next = Bits.Peek(kMaxLength);
  uint32_t Prefix = 0;
  uint32_t First = 0;
  unsigned Index = 0;
  for (unsigned Length = 1; Length <= kMaxLength; Length++) {
    Prefix = (Prefix << 1) | ((Next >> (kMaxLength - Length)) & 1);
    if (Prefix - First < Count_[Length]) {
      Bits.Skip(Length);
      return Sorted_[Index + Prefix - First];
    }
    Index += Count_[Length];
    First = (First + Count_[Length]) << 1;
  }
  // A complete code has a code at the start of every 16 bits: Build refuses any other.
  return 0;
}

} // namespace decompress
