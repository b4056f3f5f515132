// SPDX-License-Identifier: BSD-2-Clause
#include "cli/Json.h"

#include "cli/Text.h"

#include <cstdio>

namespace cli {

std::string JsonQuoted(std::string_view Text) {
  std::string Quoted = "\"";
  for (size_t At = 0; At < Text.size();) {
    const char Character = Text[At];
    const size_t Length = Utf8SequenceLength(Text, At);
    const auto Byte = static_cast<unsigned char>(Character);
    if (Character == '"' || Character == '\\') {
      Quoted += '\\';
      Quoted += Character;
    } else if (Character == '\n') {
      Quoted += "\\n";
    } else if (Length == 0 || Byte < 0x20 || Byte == 0x7F) {
      // A byte that is no UTF-8 is written as the code point of its value, so that the
      // document stays valid; String() keeps such text exact as a list of bytes instead.
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\u%04x", Byte);
      Quoted += Escape;
    } else {
      Quoted.append(Text.substr(At, Length));
      At += Length;
      continue;
    }
    At++;
  }
  return Quoted + "\"";
}

bool IsUtf8(std::string_view Text) {
  for (size_t At = 0; At < Text.size();) {
    const size_t Length = Utf8SequenceLength(Text, At);
    if (Length == 0) {
      return false;
    }
    At += Length;
  }
  return true;
}

void JsonWriter::BeforeValue() {
  if (AfterKey_) {
    AfterKey_ = false;
    return;
  }
  if (!Empty_.empty()) {
    Out_ << (Empty_.back() ? "\n" : ",\n") << std::string(2 * Empty_.size(), ' ');
    Empty_.back() = false;
  }
}

JsonWriter &JsonWriter::Key(std::string_view Name) {
  BeforeValue();
  Out_ << JsonQuoted(Name) << ": ";
  AfterKey_ = true;
  return *this;
}

JsonWriter &JsonWriter::BeginObject() {
  BeforeValue();
  Out_ << '{';
  Empty_.push_back(true);
  return *this;
}

JsonWriter &JsonWriter::BeginArray() {
  BeforeValue();
  Out_ << '[';
  Empty_.push_back(true);
  return *this;
}

void JsonWriter::Close(char Bracket) {
  const bool WasEmpty = Empty_.back();
  Empty_.pop_back();
  if (!WasEmpty) {
    Out_ << '\n' << std::string(2 * Empty_.size(), ' ');
  }
  Out_ << Bracket;
}

JsonWriter &JsonWriter::EndObject() {
  Close('}');
  return *this;
}

JsonWriter &JsonWriter::EndArray() {
  Close(']');
  return *this;
}

JsonWriter &JsonWriter::String(std::string_view Text) {
  if (!IsUtf8(Text)) {
    BeginArray();
    for (char Byte : Text) {
      Number(static_cast<unsigned char>(Byte));
    }
    return EndArray();
  }
  BeforeValue();
  Out_ << JsonQuoted(Text);
  return *this;
}

JsonWriter &JsonWriter::Number(int64_t Value) {
  BeforeValue();
  Out_ << Value;
  return *this;
}

JsonWriter &JsonWriter::Bool(bool Value) {
  BeforeValue();
  Out_ << (Value ? "true" : "false");
  return *this;
}

JsonWriter &JsonWriter::Null() {
  BeforeValue();
  Out_ << "null";
  return *this;
}

JsonWriter &JsonWriter::Strings(const std::vector<std::string> &Texts) {
  BeginArray();
  for (const std::string &Text : Texts) {
    String(Text);
  }
  return EndArray();
}

void JsonWriter::Finish() {
  Out_ << '\n';
}

} // namespace cli
