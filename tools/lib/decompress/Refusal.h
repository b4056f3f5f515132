// SPDX-License-Identifier: BSD-2-Clause
// How the decoders say no: a result without bytes, with the reason in words.
#pragma once

#include "decompress/Decompress.h"

#include <cstdint>
#include <string>

namespace decompress {

inline Result Refused(std::string Why) {
  Result Refusal;
  Refusal.Error = std::move(Why);
  return Refusal;
}

// Refused after Produced bytes were decoded.
inline Result RefusedAfter(std::string Why, uint64_t Produced) {
  Result Refusal = Refused(std::move(Why));
  Refusal.Produced = Produced;
  return Refusal;
}

// The bytes of a stream that decoded whole.
inline Result Taken(std::vector<uint8_t> Bytes) {
  Result Decoded;
  Decoded.Produced = Bytes.size();
  Decoded.Bytes = std::move(Bytes);
  return Decoded;
}

// The stream says that it decodes to Size bytes, more than the caller lets it hold.
inline Result OverLimit(uint64_t Size, uint64_t Limit) {
  Result Refusal = Refused("decodes to " + std::to_string(Size) +
                           " bytes, more than the limit of " + std::to_string(Limit));
  Refusal.LimitHit = true;
  return Refusal;
}

// A stream of unknown decoded size went on past the limit, after decoding that many bytes.
inline Result PastLimit(uint64_t Limit) {
  Result Refusal =
      RefusedAfter("decodes to more than the limit of " + std::to_string(Limit) + " bytes", Limit);
  Refusal.LimitHit = true;
  return Refusal;
}

} // namespace decompress
