// SPDX-License-Identifier: BSD-2-Clause
#include "cli/Numbers.h"

#include <charconv>

namespace cli {
namespace {

// The whole of Digits in Base; none when it is empty, holds anything else or overflows.
std::optional<uint64_t> WholeNumber(const std::string &Digits, int Base) {
  uint64_t Value = 0;
  const char *End = Digits.data() + Digits.size();
  // No sign, no spaces and no prefix: from_chars takes none of them for an unsigned number.
  auto [Stop, Error] = std::from_chars(Digits.data(), End, Value, Base);
  if (Error != std::errc() || Stop != End) {
    return std::nullopt;
  }
  return Value;
}

// Id as a PCI id, unless it is one no device has (ffff is what a read of an empty slot
// returns); the reason names Option and Text then.
result::Result<uint16_t> NoDeviceRefused(const std::string &Option, const std::string &Text,
                                         uint64_t Id) {
  if (Id == 0 || Id == 0xFFFF) {
    return result::Fail(Option + " " + Text + " names no PCI device: ids 0000 and ffff never " +
                        "do (an empty slot reads as ffff)");
  }
  return static_cast<uint16_t>(Id);
}

} // namespace

bool HasHexPrefix(const std::string &Text) {
  return Text.rfind("0x", 0) == 0 || Text.rfind("0X", 0) == 0;
}

std::optional<uint64_t> ParseHex(const std::string &Text, size_t MaxDigits) {
  const std::string Digits = HasHexPrefix(Text) ? Text.substr(2) : Text;
  if (Digits.size() > MaxDigits) {
    return std::nullopt;
  }
  return WholeNumber(Digits, 16);
}

std::optional<uint64_t> ParseCount(const std::string &Text) {
  return HasHexPrefix(Text) ? WholeNumber(Text.substr(2), 16) : WholeNumber(Text, 10);
}

result::Result<uint16_t> ParsePciId(const std::string &Option, const std::string &Text) {
  std::optional<uint64_t> Id = ParseHex(Text, 4);
  if (!Id) {
    return result::Fail(Option + " takes 1 to 4 hexadecimal digits");
  }
  return NoDeviceRefused(Option, Text, *Id);
}

result::Result<uint16_t> ParseIgdDeviceId(const std::string &Option, const std::string &Text) {
  const size_t Colon = Text.find(':');
  const std::string Vendor = Colon == std::string::npos ? "8086" : Text.substr(0, Colon);
  std::optional<uint64_t> VendorId = ParseHex(Vendor, 4);
  std::optional<uint64_t> Id =
      ParseHex(Colon == std::string::npos ? Text : Text.substr(Colon + 1), 4);
  if (!VendorId || !Id) {
    return result::Fail(Option +
                        " takes the IGD's device id in hexadecimal, such as 3e92, or its " +
                        "vendor and device ids as lspci -nn prints them, such as 8086:3e92");
  }
  if (*VendorId != kIntelVendorId) {
    return result::Fail(Option + " " + Text + " names vendor " + Vendor +
                        ", not Intel's 8086: that is another device's line of lspci " +
                        "(lspci -nn -s 00:02.0 shows the IGD's)");
  }
  return NoDeviceRefused(Option, Text, *Id);
}

} // namespace cli
