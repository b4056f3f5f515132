// SPDX-License-Identifier: BSD-2-Clause
// The decompressors that firmware images use, each a small unit that knows its stream format
// and nothing of the volumes and sections around it. Every decoder takes a hostile stream:
// it never reads outside Stream, never writes more than Limit bytes, and says why it stopped.
#pragma once

#include "result/Result.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace decompress {

// A Limit that stops no stream: for callers whose input is bounded already.
constexpr uint64_t kNoLimit = UINT64_MAX;

// The decoded bytes, or why the stream was refused, in words; a refusal with OverLimit set
// says that the stream would decode to more than Limit bytes, and its Offset is the number of
// bytes decoded before the decoder stopped.
using Decoded = result::Result<std::vector<uint8_t>>;

// Whether Out was refused for the caller's limit rather than for what the stream holds.
inline bool OverLimit(const Decoded &Out) {
  return !Out && Out.Why().OverLimit;
}

// The bytes decoded before the decoder stopped, whether it then took the stream or refused it:
// the work a caller's budget pays for either way.
inline uint64_t Produced(const Decoded &Out) {
  return Out ? Out->size() : Out.Why().Offset.value_or(0);
}

// LZMA in the "alone" layout that firmware's LZMA sections use: 5 property bytes, a 64-bit
// little-endian decoded size, then the LZMA stream.
Decoded DecodeLzma(std::span<const uint8_t> Stream, uint64_t Limit);

// The same LZMA layout whose decoded bytes are then passed through the x86 BCJ decoding filter.
Decoded DecodeLzmaX86(std::span<const uint8_t> Stream, uint64_t Limit);

// A Brotli section's body: the decoded size header firmware writes in front, then the stream.
Decoded DecodeBrotli(std::span<const uint8_t> Stream, uint64_t Limit);

// The EFI standard compression of compression sections (type 0x01): the EFI 1.1 and the Tiano
// variant differ only in how many bits give the position set's size.
enum class EfiVariant { Efi11, Tiano };
Decoded DecodeEfi(std::span<const uint8_t> Stream, EfiVariant Variant, uint64_t Limit);

} // namespace decompress
