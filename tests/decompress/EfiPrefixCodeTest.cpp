// SPDX-License-Identifier: BSD-2-Clause
// The prefix codes of the EFI standard compression, built straight from code lengths: Build
// keeps its contract (complete codes only, no length above 16, no more than 510 symbols)
// whoever calls it, not only for the lengths the decoder has already checked.
#include "decompress/EfiPrefixCode.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using decompress::EfiPrefixCode;

struct BuildCase {
  const char *Name;
  std::vector<uint8_t> Lengths;
  bool Built;
};

void PrintTo(const BuildCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

// Lengths 1, 2, ... up to Longest, and Longest again: the complete code whose longest codes
// have Longest bits.
std::vector<uint8_t> Staircase(uint8_t Longest) {
  std::vector<uint8_t> Lengths;
  for (uint8_t Length = 1; Length <= Longest; Length++) {
    Lengths.push_back(Length);
  }
  Lengths.push_back(Longest);
  return Lengths;
}

std::vector<uint8_t> Ones(size_t Count) {
  std::vector<uint8_t> Lengths(Count, 0);
  Lengths.front() = 1;
  Lengths.back() = 1;
  return Lengths;
}

const BuildCase kBuilds[] = {
    {"TwoCodesOfOneBit", {1, 1}, true},     {"LongestCodesOf16Bits", Staircase(16), true},
    {"CodeOf17Bits", Staircase(17), false}, {"LengthOf255", {1, 255}, false},
    {"Incomplete", {1, 2}, false},          {"OverFull", {1, 1, 1}, false},
    {"NoCodeAtAll", {0, 0, 0}, false},      {"All510Symbols", Ones(510), true},
    {"511Symbols", Ones(511), false},
};

class EfiPrefixCodeBuild : public testing::TestWithParam<BuildCase> {};

TEST_P(EfiPrefixCodeBuild, KeepsItsContract) {
  EfiPrefixCode Code;
  EXPECT_EQ(Code.Build(GetParam().Lengths), GetParam().Built);
}

INSTANTIATE_TEST_SUITE_P(Lengths, EfiPrefixCodeBuild, testing::ValuesIn(kBuilds),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
