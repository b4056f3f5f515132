// SPDX-License-Identifier: BSD-2-Clause
// GUIDs as firmware files store them: 16 bytes, the first three groups little-endian, and the
// text form users and other tools show ("7755CA7B-CA8F-43C5-889B-E1F59A93D575").
#pragma once

#include "Uefi/Uefi.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace firmware {

struct Guid {
  std::array<uint8_t, 16> Bytes{};

  bool operator==(const Guid &) const = default;
  auto operator<=>(const Guid &) const = default;

  // The GUID stored at the start of Stored; fewer than 16 bytes there throw std::out_of_range,
  // as a field outside the bytes does.
  static Guid At(std::span<const uint8_t> Stored);
  static Guid From(const EFI_GUID &Value);
  // A GUID written as its groups, the way the UEFI standard lists them.
  static constexpr Guid Of(uint32_t A, uint16_t B, uint16_t C, std::array<uint8_t, 8> D) {
    Guid Result;
    for (int Index = 0; Index < 4; Index++) {
      Result.Bytes[Index] = static_cast<uint8_t>(A >> (8 * Index));
    }
    for (int Index = 0; Index < 2; Index++) {
      Result.Bytes[4 + Index] = static_cast<uint8_t>(B >> (8 * Index));
      Result.Bytes[6 + Index] = static_cast<uint8_t>(C >> (8 * Index));
    }
    for (int Index = 0; Index < 8; Index++) {
      Result.Bytes[8 + Index] = D[Index];
    }
    return Result;
  }
  // The text form, in either letter case, with or without braces; nothing else.
  static std::optional<Guid> Parse(const std::string &Text);
  // Upper case, as the UEFI standard and UEFITool write it.
  std::string Text() const;
};

// Whether Name is one of List.
bool OneOf(const Guid &Name, std::span<const Guid> List);

} // namespace firmware
