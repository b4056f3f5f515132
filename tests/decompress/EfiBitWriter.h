// SPDX-License-Identifier: BSD-2-Clause
// Writes the bits of an EFI standard compression stream: each field as a big-endian number,
// most significant bit of each byte first. For the test encoder and for streams made by hand.
#pragma once

#include <cstdint>
#include <vector>

namespace efi_test {

class EfiBitWriter {
public:
  // The low Count bits of Value (Count 0 to 32), the highest first.
  void Put(uint32_t Value, unsigned Count) {
    for (unsigned Bit = Count; Bit-- > 0;) {
      Partial_ = static_cast<uint8_t>((Partial_ << 1) | ((Value >> Bit) & 1));
      if (++Used_ == 8) {
        Bytes_.push_back(Partial_);
        Partial_ = 0;
        Used_ = 0;
      }
    }
  }

  // The bytes, the last one filled up with zero bits.
  std::vector<uint8_t> Finish() {
    if (Used_ != 0) {
      Put(0, 8 - Used_);
    }
    return Bytes_;
  }

private:
  std::vector<uint8_t> Bytes_;
  uint8_t Partial_ = 0;
  unsigned Used_ = 0;
};

} // namespace efi_test
