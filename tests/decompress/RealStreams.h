// SPDX-License-Identifier: BSD-2-Clause
// Compressed streams as firmware sections hold them, made by real compressors: the xz and
// brotli programs, and liblzma's encoders for what xz cannot write.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace streams {

// The 13-byte "alone" header's decoded size of a stream that ends with its end marker.
constexpr uint64_t kUnknownSize = UINT64_MAX;

// `xz --format=lzma`: the header, with the decoded size xz writes into it.
std::vector<uint8_t> XzAlone(std::span<const uint8_t> Data);

// The same stream with its header's decoded size set, as firmware's tools write it.
std::vector<uint8_t> WithSize(std::vector<uint8_t> Stream, uint64_t Size);

// The header and LZMA data without an end marker, and with the x86 BCJ filter applied first
// (start offset 0) when X86: the layout of the LZMA and LZMA + x86 sections of firmware.
std::vector<uint8_t> LzmaSection(std::span<const uint8_t> Data, bool X86);

// `brotli -c` behind the 16-byte header of firmware's Brotli sections.
std::vector<uint8_t> BrotliSection(std::span<const uint8_t> Data);

} // namespace streams
