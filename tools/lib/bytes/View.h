// SPDX-License-Identifier: BSD-2-Clause
// A bounds-checked view of bytes that came out of a user's file (a firmware image, an option
// ROM, a PE image) or a decoded section: the readers of such files form their spans here. Every
// sub-view is made by Sub, which checks the offset and the length against this view first, so
// code that holds a view cannot read outside the bytes it was given. Offsets are 64-bit, so a
// length from a hostile header cannot wrap.
#pragma once

#include "bytes/LittleEndianFields.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace bytes {

class View {
public:
  View() = default;
  explicit View(std::span<const uint8_t> Bytes) : Bytes_(Bytes) {}

  uint64_t Size() const { return Bytes_.size(); }
  std::span<const uint8_t> Bytes() const { return Bytes_; }
  // The bytes as characters, for finding marks in them.
  std::string_view Text() const {
    return {reinterpret_cast<const char *>(Bytes_.data()), Bytes_.size()};
  }
  bool Has(uint64_t Offset, uint64_t Length) const { return bytes::Inside(Bytes_, Offset, Length); }

  // Callers check Has first; a field outside the view throws instead of reading past it.
  template <typename T>
  T Get(uint64_t Offset) const {
    return bytes::Get<T>(Bytes_, Offset);
  }

  std::optional<View> Sub(uint64_t Offset, uint64_t Length) const {
    if (!Has(Offset, Length)) {
      return std::nullopt;
    }
    return View(Bytes_.subspan(Offset, Length));
  }
  // From Offset to the end; empty when Offset lies past it.
  View From(uint64_t Offset) const {
    return Offset < Size() ? View(Bytes_.subspan(Offset)) : View();
  }

private:
  std::span<const uint8_t> Bytes_;
};

// The Length bytes at Offset of Bytes, through the view's checks: no bytes at all when they do
// not all lie inside, for readers that treat a part outside the file as empty.
inline std::span<const uint8_t> Within(std::span<const uint8_t> Bytes, uint64_t Offset,
                                       uint64_t Length) {
  return View(Bytes).Sub(Offset, Length).value_or(View()).Bytes();
}

} // namespace bytes
