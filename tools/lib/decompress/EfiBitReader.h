// SPDX-License-Identifier: BSD-2-Clause
// The bits of an EFI standard compression stream: most significant bit of each byte first,
// fields read as big-endian numbers. Past the end of the stream every bit reads as 0, as the
// UEFI standard's decoder has it, so that looking ahead never fails; Overrun tells whether
// bits past the end were really taken.
#pragma once

#include <cstdint>
#include <span>

namespace decompress {

class EfiBitReader {
public:
  explicit EfiBitReader(std::span<const uint8_t> Bytes) : Bytes_(Bytes) { Fill(); }

  // The next Count bits (1 to 32) as a number, without taking them.
  uint32_t Peek(unsigned Count) const { return static_cast<uint32_t>(Window_ >> (64 - Count)); }

  void Skip(unsigned Count) {
    Window_ <<= Count;
    Held_ -= Count;
    Taken_ += Count;
    Fill();
  }

  // The next Count bits (0 to 32), taken.
  uint32_t Get(unsigned Count) {
    if (Count == 0) {
      return 0;
    }
    uint32_t Value = Peek(Count);
    Skip(Count);
    return Value;
  }

  uint64_t Taken() const { return Taken_; }
  uint64_t Size() const { return Bytes_.size(); }
  bool Overrun() const { return Taken_ > 8 * uint64_t{Bytes_.size()}; }

private:
  // Keeps at least 57 bits in the window, so that any Peek or Get finds its bits there.
  void Fill() {
    while (Held_ <= 56) {
      uint64_t Byte = Next_ < Bytes_.size() ? Bytes_[Next_] : 0;
      Next_++;
      Window_ |= Byte << (56 - Held_);
      Held_ += 8;
    }
  }

  std::span<const uint8_t> Bytes_;
  uint64_t Next_ = 0;   // the next byte to enter the window
  uint64_t Window_ = 0; // the next bits, left-aligned
  unsigned Held_ = 0;   // how many bits of the window are the stream's
  uint64_t Taken_ = 0;
};

} // namespace decompress
