// SPDX-License-Identifier: BSD-2-Clause
#include "JsonReader.h"

#include <iconv.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace {

// JSON text is UTF-8 (RFC 8259): glibc's converter, from UTF-8 to itself, refuses any byte
// sequence that is not, which makes it an oracle of its own beside the tools' checks.
bool WellFormedUtf8(const std::string &Text) {
  iconv_t Converter = iconv_open("UTF-8", "UTF-8");
  if (Converter == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error("iconv cannot convert UTF-8");
  }
  // iconv moves the input pointer it is given and wants it non-const, so it works on a copy.
  std::string Input = Text;
  char *In = Input.data();
  size_t InLeft = Input.size();
  // UTF-8 converted to itself keeps its length, so the output cannot run out of room; a result of
  // -1 below then means bad bytes, a sequence cut short at the end of the text included.
  std::string Output(Input.size() + 4, '\0');
  char *Out = Output.data();
  size_t OutLeft = Output.size();
  const size_t Result = iconv(Converter, &In, &InLeft, &Out, &OutLeft);
  iconv_close(Converter);
  return Result != static_cast<size_t>(-1) && InLeft == 0;
}

// Recursive descent over one text: Any() picks the kind of value by its first character and calls
// itself for members and elements, while every method moves the shared offset At_ forward. Errors
// leave by exception from whatever depth they occur at. The text is held by reference and must
// outlive the reader.
class Reader {
public:
  explicit Reader(const std::string &Text) : Text_(Text) {}

  JsonValue Document() {
    JsonValue Value = Any();
    Blanks();
    if (At_ != Text_.size()) {
      Fail("text after the value");
    }
    return Value;
  }

private:
  // The offset is where reading stands, which can be just past the culprit: a control character at
  // offset 3 is reported at offset 4.
  [[noreturn]] void Fail(const std::string &Why) const {
    throw std::runtime_error(Why + " at offset " + std::to_string(At_));
  }
  void Blanks() {
    while (At_ < Text_.size() && std::strchr(" \t\r\n", Text_[At_]) != nullptr) {
      At_++;
    }
  }
  // Blanks before the wanted character are consumed even when it is not there, so a failed Take
  // can still move At_.
  bool Take(char Wanted) {
    Blanks();
    if (At_ < Text_.size() && Text_[At_] == Wanted) {
      At_++;
      return true;
    }
    return false;
  }
  void Expect(char Wanted) {
    if (!Take(Wanted)) {
      Fail(std::string("expected '") + Wanted + "'");
    }
  }
  bool Word(const std::string &Wanted) {
    if (Text_.compare(At_, Wanted.size(), Wanted) == 0) {
      At_ += Wanted.size();
      return true;
    }
    return false;
  }

  std::string String() {
    Expect('"');
    std::string Out;
    while (At_ < Text_.size() && Text_[At_] != '"') {
      const char Next = Text_[At_++];
      // The cast matters where char is signed: bytes of 0x80 and above, as in any non-ASCII UTF-8
      // character, would otherwise be negative and count as control characters.
      if (static_cast<unsigned char>(Next) < 0x20) {
        Fail("a control character in a string");
      }
      if (Next != '\\') {
        Out += Next;
        continue;
      }
      if (At_ >= Text_.size()) {
        Fail("a string that ends in an escape");
      }
      const char Escape = Text_[At_++];
      if (Escape == 'u') {
        // substr would quietly return fewer than four characters near the end of the text.
        if (At_ + 4 > Text_.size()) {
          Fail("a short \\u escape");
        }
        const unsigned Code = std::stoul(Text_.substr(At_, 4), nullptr, 16);
        At_ += 4;
        Out += static_cast<char>(Code); // the tools escape control characters only
        continue;
      }
      // From and To run in parallel: 'n' is at index 5 of From, and index 5 of To is the newline.
      const std::string From = "\"\\/bfnrt";
      const std::string To = "\"\\/\b\f\n\r\t";
      if (From.find(Escape) == std::string::npos) {
        Fail("an unknown escape");
      }
      Out += To[From.find(Escape)];
    }
    if (At_ >= Text_.size()) {
      Fail("a string without its end");
    }
    At_++;
    return Out;
  }

  JsonValue Any() {
    Blanks();
    JsonValue Value;
    if (At_ >= Text_.size()) {
      Fail("no value");
    }
    const char First = Text_[At_];
    if (First == '{') {
      Value.Type = JsonValue::Kind::Object;
      At_++;
      if (!Take('}')) {
        do {
          Blanks();
          std::string Name = String();
          Expect(':');
          // The value is read before the insertion is tried, so {"a":1,"a":2} fails after its
          // second value instead of silently keeping the first.
          if (!Value.Members.emplace(Name, Any()).second) {
            Fail("member " + Name + " twice");
          }
        } while (Take(','));
        Expect('}');
      }
    } else if (First == '[') {
      Value.Type = JsonValue::Kind::Array;
      At_++;
      if (!Take(']')) {
        // After a comma another element is required: in [1,] the next Any() meets ']' and fails.
        do {
          Value.Elements.push_back(Any());
        } while (Take(','));
        Expect(']');
      }
    } else if (First == '"') {
      Value.Type = JsonValue::Kind::String;
      Value.Text = String();
    } else if (Word("true") || Word("false")) {
      Value.Type = JsonValue::Kind::Bool;
      // At_ is already past the word, so the last four characters tell them apart: "true" against
      // "alse".
      Value.Truth = Text_.compare(At_ - 4, 4, "true") == 0;
    } else if (Word("null")) {
      Value.Type = JsonValue::Kind::Null;
    } else if (First == '-' || std::isdigit(static_cast<unsigned char>(First))) {
      size_t Used = 0;
      Value.Type = JsonValue::Kind::Number;
      // stoll stops at the first character that is no digit: 1.5 gives 1, and the ".5" left over
      // then fails in the caller. A number beyond long long throws.
      Value.Number = std::stoll(Text_.substr(At_), &Used);
      At_ += Used;
    } else {
      Fail("no value");
    }
    return Value;
  }

  const std::string &Text_;
  size_t At_ = 0;
};

std::string Quoted(const std::string &Text) {
  std::string Out = "\"";
  for (char Character : Text) {
    Out += Character == '"' || Character == '\\' ? std::string("\\") + Character
           : Character == '\n'                   ? std::string("\\n")
                                                 : std::string(1, Character);
  }
  return Out + "\"";
}

} // namespace

std::string JsonValue::Compact() const {
  switch (Type) {
  case Kind::Null:
    return "null";
  case Kind::Bool:
    return Truth ? "true" : "false";
  case Kind::Number:
    return std::to_string(Number);
  case Kind::String:
    return Quoted(Text);
  case Kind::Array: {
    std::string Out = "[";
    for (const JsonValue &Element : Elements) {
      // A size above 1 means something already follows the opening bracket, so the first element
      // gets no comma.
      Out += (Out.size() > 1 ? "," : "") + Element.Compact();
    }
    return Out + "]";
  }
  case Kind::Object: {
    std::string Out = "{";
    for (const auto &[Name, Member] : Members) {
      Out += (Out.size() > 1 ? "," : "") + Quoted(Name) + ":" + Member.Compact();
    }
    return Out + "}";
  }
  }
  return {};
}

std::optional<JsonValue> ReadJson(const std::string &Text, std::string &Error) {
  // Checked first because the reader copies bytes of 0x80 and above into strings without looking
  // at them. An exception from this check is outside the try and reaches the caller.
  if (!WellFormedUtf8(Text)) {
    Error = "the text is not UTF-8";
    return std::nullopt;
  }
  // This catches the standard library's number conversion errors as well as the reader's own;
  // Error then holds the library's text, without an offset.
  try {
    return Reader(Text).Document();
  } catch (const std::exception &Failure) {
    Error = Failure.what();
    return std::nullopt;
  }
}
