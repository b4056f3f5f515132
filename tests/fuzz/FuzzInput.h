// SPDX-License-Identifier: BSD-2-Clause
// What the sim-based fuzz targets share: the input read as a stream of numbers, and the way a
// finding ends the run so that libFuzzer keeps the input.
#pragma once

#include "Uefi/Types.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// Input bytes taken in order; zeros once they run out.
class Reader {
public:
  Reader(const UINT8 *Data, size_t Size) : Data_(Data), Size_(Size) {}
  UINT8 Byte() { return Offset_ < Size_ ? Data_[Offset_++] : 0; }
  UINT64 Number(unsigned Bytes) {
    UINT64 Value = 0;
    for (unsigned Index = 0; Index < Bytes; Index++) {
      Value |= UINT64{Byte()} << (8 * Index);
    }
    return Value;
  }
  std::vector<UINT8> Bytes(size_t Count) {
    std::vector<UINT8> Out;
    for (size_t Index = 0; Index < Count && Offset_ < Size_; Index++) {
      Out.push_back(Data_[Offset_++]);
    }
    return Out;
  }

private:
  const UINT8 *Data_;
  size_t Size_;
  size_t Offset_ = 0;
};

[[noreturn]] inline void Finding(const char *Target, const std::string &What) {
  std::fprintf(stderr, "%s: %s\n", Target, What.c_str());
  std::abort();
}

} // namespace fuzz
