// SPDX-License-Identifier: BSD-2-Clause
#include "cli/Text.h"

#include "ProjectVersion.h"

#include <cstdio>

namespace cli {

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
  std::string Noun = Count == 1 ? Singular : Plural.empty() ? Singular + "s" : Plural;
  return std::to_string(Count) + " " + Noun;
}

std::string VersionLine(const std::string &Tool) {
  return Tool + " " + PROJECT_VERSION;
}

} // namespace cli
