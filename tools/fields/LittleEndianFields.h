// SPDX-License-Identifier: BSD-2-Clause
// Little-endian fields of files held in memory (PE images, option ROMs, OpRegions), read and
// written at any offset and alignment. A field must lie wholly inside the bytes: one that does
// not throws std::out_of_range, as std::vector::at does, instead of reaching past the buffer.
// Code that meets damaged files asks Inside first.
#pragma once

#include "ByteOrder.h"

#include <cstdint>
#include <span>
#include <stdexcept>
#include <type_traits>

namespace fields {

constexpr bool Inside(std::span<const uint8_t> Bytes, uint64_t Offset, uint64_t Length) {
  return Offset <= Bytes.size() && Length <= Bytes.size() - Offset;
}

template <typename T>
T Get(std::span<const uint8_t> Bytes, uint64_t Offset) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint64_t));
  if (!Inside(Bytes, Offset, sizeof(T))) {
    throw std::out_of_range("field past the end of the bytes");
  }
  return static_cast<T>(ReadLittleEndian(Bytes.data() + Offset, sizeof(T)));
}

template <typename T>
void Put(std::span<uint8_t> Bytes, uint64_t Offset, T Value) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(uint64_t));
  if (!Inside(Bytes, Offset, sizeof(T))) {
    throw std::out_of_range("field past the end of the bytes");
  }
  WriteLittleEndian(Bytes.data() + Offset, static_cast<uint64_t>(Value), sizeof(T));
}

} // namespace fields
