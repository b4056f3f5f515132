// SPDX-License-Identifier: BSD-2-Clause
// Small pieces of the tools' wording: numbers in hexadecimal, counts with the right noun, lists,
// and the version line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// "0x1f", or with Digits "0x001f".
std::string Hex(uint64_t Value, int Digits = 0);

// The words with Between between each two: "a, b, c"; empty for no words.
std::string Joined(const std::vector<std::string> &Words, const std::string &Between);

// "1 page", "2 pages", "0 pages"; Plural for nouns that do not just take an "s".
std::string Counted(uint64_t Count, const std::string &Singular, const std::string &Plural = "");

// "<tool> <project version>", the line --version prints.
std::string VersionLine(const std::string &Tool);

} // namespace cli
