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

// The stream says that it decodes to Size bytes, more than the caller lets it hold.
inline Result OverLimit(uint64_t Size, uint64_t Limit) {
  Result Refusal = Refused("decodes to " + std::to_string(Size) +
                           " bytes, more than the limit of " + std::to_string(Limit));
  Refusal.LimitHit = true;
  return Refusal;
}

// A stream of unknown decoded size went on past the limit.
inline Result PastLimit(uint64_t Limit) {
  Result Refusal = Refused("decodes to more than the limit of " + std::to_string(Limit) + " bytes");
  Refusal.LimitHit = true;
  return Refusal;
}

} // namespace decompress
