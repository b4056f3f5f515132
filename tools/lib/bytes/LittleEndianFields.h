// SPDX-License-Identifier: BSD-2-Clause
// Little-endian fields of files held in memory (PE images, option ROMs, OpRegions), read and
// written at any offset and alignment. A field must lie wholly inside the bytes, and code that
// meets damaged files asks Inside first. A field outside is the caller's fault, never the
// file's: builds with _GLIBCXX_ASSERTIONS (the sanitizer and fuzz builds) stop there, as the
// standard library's checked accesses do; other builds read it as 0 and drop the write. No
// field is read or written past the buffer, and nothing throws.
#pragma once

#include "ByteOrder.h"

#include <cstdint>
#include <span>
#include <type_traits>

namespace bytes {

// Where a record that must start on a multiple of Alignment (a power of two) goes at Value or
// after it. Values are offsets within a file held in memory, far from the top of the range.
constexpr uint64_t AlignUp(uint64_t Value, uint64_t Alignment) {
  return (Value + Alignment - 1) & ~(Alignment - 1);
}

// The bytes' sum modulo 256, which the 8-bit checksums of firmware records (FFS files, VBTs,
// option ROMs) make 0.
constexpr uint8_t Sum8(std::span<const uint8_t> Bytes) {
  uint8_t Sum = 0;
  for (uint8_t Byte : Bytes) {
    Sum = static_cast<uint8_t>(Sum + Byte);
  }
  return Sum;
}

constexpr bool Inside(std::span<const uint8_t> Bytes, uint64_t Offset, uint64_t Length) {
  return Offset <= Bytes.size() && Length <= Bytes.size() - Offset;
}

// Where a caller asked for a field outside the bytes.
[[gnu::cold]] inline void FieldOutside() {
#ifdef _GLIBCXX_ASSERTIONS
  __builtin_trap();
#endif
}

template <typename T>
T Get(std::span<const uint8_t> Bytes, uint64_t Offset) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint64_t));
  if (!Inside(Bytes, Offset, sizeof(T))) {
    FieldOutside();
    return 0;
  }
  return static_cast<T>(ReadLittleEndian(Bytes.data() + Offset, sizeof(T)));
}

template <typename T>
void Put(std::span<uint8_t> Bytes, uint64_t Offset, T Value) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint64_t));
  if (!Inside(Bytes, Offset, sizeof(T))) {
    FieldOutside();
    return;
  }
  WriteLittleEndian(Bytes.data() + Offset, static_cast<uint64_t>(Value), sizeof(T));
}

} // namespace bytes
