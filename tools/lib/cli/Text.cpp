// SPDX-License-Identifier: BSD-2-Clause
#include "cli/Text.h"

#include "ProjectVersion.h"

#include <cstdio>

namespace cli {

// Digits is a minimum width, padded with zeros after the 0x and never cutting the value: 0x1f with
// 4 gives 0x001f, while 0x12345 with 4 keeps all five digits.
std::string Hex(uint64_t Value, int Digits) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%0*llx", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string Joined(const std::vector<std::string> &Words, const std::string &Between) {
  std::string Text;
  for (size_t Index = 0; Index < Words.size(); Index++) {
    Text += (Index == 0 ? "" : Between) + Words[Index];
  }
  return Text;
}

std::string Counted(uint64_t Count, const std::string &Singular, const std::string &Plural) {
  // Only a count of exactly 1 takes the singular, so 0 reads as a plural.
  std::string Noun = Count == 1 ? Singular : Plural.empty() ? Singular + "s" : Plural;
  return std::to_string(Count) + " " + Noun;
}

// At must be below Text.size(), since the lead byte is read before any length check.
size_t Utf8SequenceLength(std::string_view Text, size_t At) {
  const auto Byte = [&](size_t Index) { return static_cast<unsigned char>(Text[Index]); };
  const unsigned Lead = Byte(At);
  if (Lead < 0x80) {
    return 1;
  }
  // The lead byte gives the length and the range of the second byte that keeps the form
  // shortest and off the surrogates (U+D800 to U+DFFF) and below U+110000.
  size_t Length = 0;
  unsigned Low = 0x80;
  unsigned High = 0xBF;
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    // For example, E0 A0 80 is U+0800, the first code point that needs three bytes; E0 9F BF would
    // fit in two and is refused.
    Low = Lead == 0xE0 ? 0xA0 : 0x80;
    High = Lead == 0xED ? 0x9F : 0xBF;
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    Low = Lead == 0xF0 ? 0x90 : 0x80;
    High = Lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  // The size test comes first, so that the second byte is read only when the whole sequence lies
  // inside Text.
  if (At + Length > Text.size() || Byte(At + 1) < Low || Byte(At + 1) > High) {
    return 0;
  }
  for (size_t Next = At + 2; Next < At + Length; Next++) {
    if (Byte(Next) < 0x80 || Byte(Next) > 0xBF) {
      return 0;
    }
  }
  return Length;
}

std::string Printable(std::string_view Text) {
  std::string Shown;
  for (size_t At = 0; At < Text.size();) {
    const size_t Length = Utf8SequenceLength(Text, At);
    const auto Lead = static_cast<unsigned char>(Text[At]);
    // U+0080 to U+009F are C1 controls: 0xC2 followed by 0x80 to 0x9F.
    const bool Control =
        Lead < 0x20 || Lead == 0x7F ||
        (Length == 2 && Lead == 0xC2 && static_cast<unsigned char>(Text[At + 1]) < 0xA0);
    if (Length == 0 || Control) {
      // A malformed byte is escaped alone and scanning resumes right after it, so E2 41 shows as
      // \xe2A. A C1 control is well formed and has both bytes escaped: C2 85 shows as \xc2\x85.
      const size_t Count = Length == 0 ? 1 : Length;
      for (size_t Byte = At; Byte < At + Count; Byte++) {
        char Escape[8];
        std::snprintf(Escape, sizeof(Escape), "\\x%02x", static_cast<unsigned char>(Text[Byte]));
        Shown += Escape;
      }
      At += Count;
      continue;
    }
    Shown.append(Text.substr(At, Length));
    At += Length;
  }
  return Shown;
}

std::string VersionLine(const std::string &Tool) {
  return Tool + " " + PROJECT_VERSION;
}

} // namespace cli
