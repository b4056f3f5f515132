// SPDX-License-Identifier: BSD-2-Clause
// JSON output for the tools' --json: one value written as it is walked, objects and arrays
// indented by two spaces, one member or element to a line, as scripts and people both read it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class JsonWriter {
public:
  explicit JsonWriter(std::ostream &Out) : Out_(Out) {}

  // The member name of the next value, inside an object.
  JsonWriter &Key(std::string_view Name);

  JsonWriter &BeginObject();
  JsonWriter &EndObject();
  JsonWriter &BeginArray();
  JsonWriter &EndArray();

  // A string; text that is not UTF-8 (a name or file content from a host) is written as the
  // array of its byte values instead, which keeps the document valid and the bytes exact.
  JsonWriter &String(std::string_view Text);
  JsonWriter &Number(int64_t Value);
  JsonWriter &Bool(bool Value);
  JsonWriter &Null();
  JsonWriter &Strings(const std::vector<std::string> &Texts); // an array of strings

  // Ends the document with a line break.
  void Finish();

private:
  void BeforeValue();
  void Close(char Bracket);

  std::ostream &Out_;
  std::vector<bool> Empty_; // for each open object or array: nothing in it yet
  bool AfterKey_ = false;
};

// Text as a JSON string, quotes included; control characters and bytes that are not UTF-8 as
// \u escapes of their value.
std::string JsonQuoted(std::string_view Text);

// Whether Text is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view Text);

} // namespace cli
