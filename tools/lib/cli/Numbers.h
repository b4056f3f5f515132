// SPDX-License-Identifier: BSD-2-Clause
// Numbers and PCI ids as users type them on the tools' command lines: hexadecimal with or
// without 0x, counts in decimal or 0x hexadecimal, and device ids as lspci prints them.
#pragma once

#include "result/Result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace cli {

constexpr uint16_t kIntelVendorId = 0x8086;

// Whether Text begins with 0x or 0X.
bool HasHexPrefix(const std::string &Text);

// 1 to MaxDigits hexadecimal digits, with or without 0x: "3e92", "0x3E92".
std::optional<uint64_t> ParseHex(const std::string &Text, size_t MaxDigits);

// A count in decimal, or in hexadecimal after 0x: "8192", "0x2000"; at most 2^64 - 1.
std::optional<uint64_t> ParseCount(const std::string &Text);

// A PCI vendor or device id of 1 to 4 hexadecimal digits, for Option. Refuses 0000 and ffff:
// no device has them (ffff is what a read of an empty slot returns).
result::Result<uint16_t> ParsePciId(const std::string &Option, const std::string &Text);

// An Intel IGD's device id: "3e92", or "8086:3e92" as lspci -nn prints it. A vendor other than
// Intel's there is refused: that is another device's line of lspci.
result::Result<uint16_t> ParseIgdDeviceId(const std::string &Option, const std::string &Text);

} // namespace cli
