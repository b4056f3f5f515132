// SPDX-License-Identifier: BSD-2-Clause
// The output of a library decoder, grown a chunk at a time up to a cap: a stream that merely
// claims a large size holds no more memory than it really decodes to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace decompress {

class ChunkedOutput {
public:
  explicit ChunkedOutput(uint64_t Cap) : Cap_(Cap) {}

  // Room for the decoder's next call: at most a chunk, never past the cap. At the cap it is one
  // byte of scratch, so that the decoder shows whether its output would go on.
  uint8_t *Room(size_t &Count) {
    if (Size_ == Cap_) {
      Count = 1;
      return &Scratch_;
    }
    Count = static_cast<size_t>(std::min<uint64_t>(kChunk, Cap_ - Size_));
    Bytes_.resize(Size_ + Count);
    return Bytes_.data() + Size_;
  }

  // After the call, given how many bytes of the room the decoder left unwritten; false when it
  // wrote the scratch byte: the output goes on past the cap.
  bool Keep(size_t Unused) {
    if (Size_ == Cap_) {
      return Unused == 1;
    }
    Size_ = Bytes_.size() - Unused;
    return true;
  }

  uint64_t Size() const { return Size_; }

  std::vector<uint8_t> Take() {
    Bytes_.resize(Size_);
    return std::move(Bytes_);
  }

private:
  static constexpr uint64_t kChunk = 1 << 20;
  uint64_t Cap_;
  uint64_t Size_ = 0;
  std::vector<uint8_t> Bytes_;
  uint8_t Scratch_ = 0;
};

} // namespace decompress
