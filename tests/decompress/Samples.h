// SPDX-License-Identifier: BSD-2-Clause
// What the decoders' tests compress: data shaped like what firmware sections hold (text, x86
// code, incompressible bytes), made the same on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace samples {

// Lines of words from a small vocabulary: repeats near and far, as in text and tables.
std::vector<uint8_t> TextLike(size_t Size, uint32_t Seed = 1);

// Bytes that no compressor can shorten.
std::vector<uint8_t> Random(size_t Size, uint32_t Seed = 1);

// Real x86-64 machine code, calls and jumps included: a stretch of this test's own program.
std::vector<uint8_t> X86Code(size_t Size);

} // namespace samples
