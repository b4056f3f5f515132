// SPDX-License-Identifier: BSD-2-Clause
#include "firmware/Guid.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace firmware {
namespace {

// Where each stored byte's two digits stand in the text form: the first three groups are
// little-endian numbers, so their bytes appear reversed.
constexpr std::array<int, 16> kTextOffset = {6,  4,  2,  0,  11, 9,  16, 14,
                                             19, 21, 24, 26, 28, 30, 32, 34};
constexpr size_t kTextLength = 36;

int Digit(char Character) {
  if (Character >= '0' && Character <= '9') {
    return Character - '0';
  }
  if (Character >= 'a' && Character <= 'f') {
    return Character - 'a' + 10;
  }
  if (Character >= 'A' && Character <= 'F') {
    return Character - 'A' + 10;
  }
  return -1;
}

} // namespace

Guid Guid::At(std::span<const uint8_t> Stored) {
  Guid Result;
  if (Stored.size() < Result.Bytes.size()) {
    throw std::out_of_range("a GUID past the end of the bytes");
  }
  std::copy_n(Stored.begin(), Result.Bytes.size(), Result.Bytes.begin());
  return Result;
}

Guid Guid::From(const EFI_GUID &Value) {
  static_assert(sizeof(EFI_GUID) == 16);
  Guid Result;
  std::memcpy(Result.Bytes.data(), &Value, sizeof(Value));
  return Result;
}

std::optional<Guid> Guid::Parse(const std::string &Text) {
  std::string Plain = Text;
  if (Plain.size() == kTextLength + 2 && Plain.front() == '{' && Plain.back() == '}') {
    Plain = Plain.substr(1, kTextLength);
  }
  if (Plain.size() != kTextLength) {
    return std::nullopt;
  }
  for (size_t Dash : {8, 13, 18, 23}) {
    if (Plain[Dash] != '-') {
      return std::nullopt;
    }
  }
  Guid Result;
  for (size_t Index = 0; Index < Result.Bytes.size(); Index++) {
    int High = Digit(Plain[kTextOffset[Index]]);
    int Low = Digit(Plain[kTextOffset[Index] + 1]);
    if (High < 0 || Low < 0) {
      return std::nullopt;
    }
    Result.Bytes[Index] = static_cast<uint8_t>(High * 16 + Low);
  }
  return Result;
}

std::string Guid::Text() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string Result = "00000000-0000-0000-0000-000000000000";
  for (size_t Index = 0; Index < Bytes.size(); Index++) {
    Result[kTextOffset[Index]] = kDigits[Bytes[Index] >> 4];
    Result[kTextOffset[Index] + 1] = kDigits[Bytes[Index] & 0xF];
  }
  return Result;
}

bool OneOf(const Guid &Name, std::span<const Guid> List) {
  return std::find(List.begin(), List.end(), Name) != List.end();
}

} // namespace firmware
