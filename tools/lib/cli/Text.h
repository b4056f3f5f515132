// SPDX-License-Identifier: BSD-2-Clause
// Small pieces of the tools' wording: numbers in hexadecimal, counts with the right noun, lists,
// and the version line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// "0x1f", or with Digits "0x001f".
std::string Hex(uint64_t Value, int Digits = 0);

// The words with Between between each two: "a, b, c"; empty for no words.
std::string Joined(const std::vector<std::string> &Words, const std::string &Between);

// "1 page", "2 pages", "0 pages"; Plural for nouns that do not just take an "s".
std::string Counted(uint64_t Count, const std::string &Singular, const std::string &Plural = "");

// The length of the well-formed UTF-8 sequence that starts at At (1 to 4), or 0 where the bytes
// there are no such sequence (a stray continuation byte, an overlong form, a surrogate).
size_t Utf8SequenceLength(std::string_view Text, size_t At);

// Text as it may reach a terminal: control characters (C0, DEL and C1) and bytes that are not
// UTF-8 written as \xNN, so that what a file says cannot ring, move the cursor or clear lines.
std::string Printable(std::string_view Text);

// "<tool> <project version>", the line --version prints.
std::string VersionLine(const std::string &Tool);

} // namespace cli
