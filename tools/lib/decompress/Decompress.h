// SPDX-License-Identifier: BSD-2-Clause
// The decompressors that firmware images use, each a small unit that knows its stream format
// and nothing of the volumes and sections around it. Every decoder takes a hostile stream:
// it never reads outside Stream, never writes more than Limit bytes, and says why it stopped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace decompress {

// A Limit that stops no stream: for callers whose input is bounded already.
constexpr uint64_t kNoLimit = UINT64_MAX;

struct Result {
  std::vector<uint8_t> Bytes; // the decoded bytes; complete only when Error is empty
  std::string Error;          // empty on success, else why the stream was refused, in words
  bool LimitHit = false;      // the stream would decode to more than Limit bytes
  // The bytes decoded before the decoder stopped, whether it then took the stream or refused
  // it: the work a caller's budget pays for either way.
  uint64_t Produced = 0;

  bool Ok() const { return Error.empty(); }
};

// LZMA in the "alone" layout that firmware's LZMA sections use: 5 property bytes, a 64-bit
// little-endian decoded size, then the LZMA stream.
Result DecodeLzma(std::span<const uint8_t> Stream, uint64_t Limit);

// The same LZMA layout whose decoded bytes are then passed through the x86 BCJ decoding filter.
Result DecodeLzmaX86(std::span<const uint8_t> Stream, uint64_t Limit);

// A Brotli section's body: the decoded size header firmware writes in front, then the stream.
Result DecodeBrotli(std::span<const uint8_t> Stream, uint64_t Limit);

// The EFI standard compression of compression sections (type 0x01): the EFI 1.1 and the Tiano
// variant differ only in how many bits give the position set's size.
enum class EfiVariant { Efi11, Tiano };
Result DecodeEfi(std::span<const uint8_t> Stream, EfiVariant Variant, uint64_t Limit);

} // namespace decompress
