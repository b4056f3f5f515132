// SPDX-License-Identifier: BSD-2-Clause
#include "decompress/Decompress.h"
#include "decompress/Refusal.h"

namespace decompress {

Result DecodeEfi(std::span<const uint8_t>, EfiVariant, uint64_t) {
  return Refused("the EFI standard compression is not decoded yet");
}

} // namespace decompress
