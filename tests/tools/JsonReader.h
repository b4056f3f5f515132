// SPDX-License-Identifier: BSD-2-Clause
// Reads the JSON that the tools print, strictly, so that a test can both hold the output to the
// grammar and look up its members: objects, arrays, strings, integers, true, false and null.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } Type = Kind::Null;
  bool Truth = false;
  long long Number = 0;
  std::string Text;
  std::vector<JsonValue> Elements;
  std::map<std::string, JsonValue> Members;

  // The value written back compactly: {"a":1,"b":["x"]}, members in name order.
  std::string Compact() const;
};

// The one value of Text, with nothing but blanks around it; none when Text is no JSON, and
// Error then says where it goes wrong.
std::optional<JsonValue> ReadJson(const std::string &Text, std::string &Error);
