// SPDX-License-Identifier: BSD-2-Clause
// A canonical prefix code of the EFI standard compression, made from the code length of each
// symbol (0 for a symbol that is not used), and decoded from an EfiBitReader. Codes of up to
// kTableBits bits are found in one table look-up, longer ones by the canonical walk.
#pragma once

#include "decompress/EfiBitReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace decompress {

class EfiPrefixCode {
public:
  static constexpr unsigned kMaxSymbols = 510;
  static constexpr unsigned kMaxLength = 16;
  static constexpr size_t kLengthSlots = 17; // lengths 0 to kMaxLength
  static_assert(kLengthSlots == kMaxLength + 1);

  // False unless the lengths (each at most kMaxLength, at most kMaxSymbols of them) make a
  // complete code, one in which every sequence of bits begins with a code: only then does the
  // table cover every look-up and the walk end at a symbol.
  bool Build(std::span<const uint8_t> Lengths);

  // A set of one symbol, which every code stands for and which takes no bits.
  void Single(uint16_t Symbol);

  uint16_t Decode(EfiBitReader &Bits) const {
    if (SingleSymbol_) {
      return Symbol_;
    }
    Entry Found = Table_[Bits.Peek(kTableBits)];
    if (Found.Length != 0) {
      Bits.Skip(Found.Length);
      return Found.Symbol;
    }
    return DecodeLong(Bits);
  }

private:
  static constexpr unsigned kTableBits = 10;

  struct Entry {
    uint16_t Symbol = 0;
    uint8_t Length = 0; // 0: a code longer than kTableBits begins here
  };

  uint16_t DecodeLong(EfiBitReader &Bits) const;

  bool SingleSymbol_ = false;
  uint16_t Symbol_ = 0;
  std::array<uint16_t, kLengthSlots> Count_{}; // symbols of each length
  std::array<uint16_t, kMaxSymbols> Sorted_{}; // the used symbols by length, then by value
  std::array<Entry, 1 << kTableBits> Table_{};
};

} // namespace decompress
