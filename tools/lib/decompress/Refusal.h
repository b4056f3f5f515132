// SPDX-License-Identifier: BSD-2-Clause
// How the decoders say no: the reason in words, and whether the caller's limit was the cause.
#pragma once

#include "decompress/Decompress.h"

#include <cstdint>
#include <string>

namespace decompress {

inline result::Failure Refused(std::string Why) {
  return result::Fail(std::move(Why));
}

// Refused after Produced bytes were decoded.
inline result::Failure RefusedAfter(std::string Why, uint64_t Produced) {
  result::Failure Refusal = Refused(std::move(Why));
  Refusal.Offset = Produced;
  return Refusal;
}

// The bytes of a stream that decoded whole.
inline Decoded Taken(std::vector<uint8_t> Bytes) {
  return Bytes;
}

// The stream says that it decodes to Size bytes, more than the caller lets it hold.
inline result::Failure SizeOverLimit(uint64_t Size, uint64_t Limit) {
  result::Failure Refusal = Refused("decodes to " + std::to_string(Size) +
                                    " bytes, more than the limit of " + std::to_string(Limit));
  Refusal.OverLimit = true;
  return Refusal;
}

// A stream of unknown decoded size went on past the limit, after decoding that many bytes.
inline result::Failure PastLimit(uint64_t Limit) {
  result::Failure Refusal =
      RefusedAfter("decodes to more than the limit of " + std::to_string(Limit) + " bytes", Limit);
  Refusal.OverLimit = true;
  return Refusal;
}

} // namespace decompress
