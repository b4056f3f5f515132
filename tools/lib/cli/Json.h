// SPDX-License-Identifier: BSD-2-Clause
// JSON output for every tool's --json: one value written as it is walked, objects and arrays
// indented by two spaces, one member or element to a line, as scripts and people both read it,
// or laid out on fewer lines where a report keeps one record to a line.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class JsonWriter {
public:
  // How a string that is not UTF-8 (a name or file content from a host, a file name) is
  // written: as the array of its byte values, which keeps the bytes exact, or as a string with
  // each such byte as the \u escape of its value (JsonQuoted).
  enum class NotUtf8 { ByteList, Escaped };
  // How an object or array sets out what it holds: one member or element to a line, indented
  // by two spaces a level, or all on the line it opens on, separated by ", ".
  enum class Layout { Lines, Inline };

  explicit JsonWriter(std::ostream &Out, NotUtf8 Strings = NotUtf8::ByteList)
      : Out_(Out), NotUtf8_(Strings) {}

  // The member name of the next value, inside an object.
  JsonWriter &Key(std::string_view Name);

  JsonWriter &BeginObject(Layout Form = Layout::Lines);
  JsonWriter &EndObject();
  JsonWriter &BeginArray(Layout Form = Layout::Lines);
  JsonWriter &EndArray();
  // Inside an inline object or array: the next member or element starts a new line, indented
  // by Indent spaces.
  JsonWriter &Break(unsigned Indent);

  JsonWriter &String(std::string_view Text);
  JsonWriter &Number(int64_t Value);
  JsonWriter &Bool(bool Value);
  JsonWriter &Null();
  // An array of strings.
  JsonWriter &Strings(const std::vector<std::string> &Texts, Layout Form = Layout::Lines);

  // Ends the document with a line break.
  void Finish();

private:
  struct Open {
    Layout Form;
    bool Empty; // nothing in it yet
  };

  void BeforeValue();
  JsonWriter &Begin(char Bracket, Layout Form);
  JsonWriter &Close(char Bracket);

  std::ostream &Out_;
  NotUtf8 NotUtf8_;
  std::vector<Open> Open_; // the objects and arrays open, outermost first
  bool AfterKey_ = false;
  unsigned BreakIndent_ = 0;
  bool Break_ = false;
};

// Text as a JSON string, quotes included; control characters and bytes that are not UTF-8 as
// \u escapes of their value.
std::string JsonQuoted(std::string_view Text);

// Whether Text is well-formed UTF-8 throughout.
bool IsUtf8(std::string_view Text);

} // namespace cli
