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
  if (Open_.empty()) {
    return;
  }
  Open &Inner = Open_.back();
  if (Inner.Form == Layout::Lines) {
    Out_ << (Inner.Empty ? "\n" : ",\n") << std::string(2 * Open_.size(), ' ');
  } else if (Break_) {
    Out_ << (Inner.Empty ? "\n" : ",\n") << std::string(BreakIndent_, ' ');
  } else if (!Inner.Empty) {
    Out_ << ", ";
  }
  Break_ = false;
  Inner.Empty = false;
}

JsonWriter &JsonWriter::Key(std::string_view Name) {
  BeforeValue();
  Out_ << JsonQuoted(Name) << ": ";
  AfterKey_ = true;
  return *this;
}

JsonWriter &JsonWriter::Begin(char Bracket, Layout Form) {
  BeforeValue();
  Out_ << Bracket;
  Open_.push_back({Form, true});
  return *this;
}

JsonWriter &JsonWriter::BeginObject(Layout Form) {
  return Begin('{', Form);
}

JsonWriter &JsonWriter::BeginArray(Layout Form) {
  return Begin('[', Form);
}

JsonWriter &JsonWriter::Break(unsigned Indent) {
  Break_ = true;
  BreakIndent_ = Indent;
  return *this;
}

JsonWriter &JsonWriter::Close(char Bracket) {
  const Open Closed = Open_.back();
  Open_.pop_back();
  if (Closed.Form == Layout::Lines && !Closed.Empty) {
    Out_ << '\n' << std::string(2 * Open_.size(), ' ');
  }
  Out_ << Bracket;
  Break_ = false;
  return *this;
}

JsonWriter &JsonWriter::EndObject() {
  return Close('}');
}

JsonWriter &JsonWriter::EndArray() {
  return Close(']');
}

JsonWriter &JsonWriter::String(std::string_view Text) {
  if (NotUtf8_ == NotUtf8::ByteList && !IsUtf8(Text)) {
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

JsonWriter &JsonWriter::Strings(const std::vector<std::string> &Texts, Layout Form) {
  BeginArray(Form);
  for (const std::string &Text : Texts) {
    String(Text);
  }
  return EndArray();
}

void JsonWriter::Finish() {
  Out_ << '\n';
}

} // namespace cli
