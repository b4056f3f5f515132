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

// The stream says that it decodes to Size bytes, more than the caller lets it hold.
inline result::Failure SizeOverLimit(uint64_t Size, uint64_t Limit) {
  result::Failure Refusal = Refused("decodes to " + std::to_string(Size) +
                                    " bytes, more than the limit of " + std::to_string(Limit));
  Refusal.OverLimit = true;
  return Refusal;
}

// A stream of unknown decoded size went on past the limit.
inline result::Failure PastLimit(uint64_t Limit) {
  result::Failure Refusal =
      Refused("decodes to more than the limit of " + std::to_string(Limit) + " bytes");
  Refusal.OverLimit = true;
  return Refusal;
}

} // namespace decompress
