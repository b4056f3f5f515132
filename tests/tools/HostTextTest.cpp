// SPDX-License-Identifier: BSD-2-Clause
// What a host's file says, on its way to a terminal and into JSON: control characters and bytes
// that are not UTF-8 are escaped for the terminal; JSON strings stay valid (nlohmann-json,
// which refuses ill-formed UTF-8, reads them back) and text that is not UTF-8 keeps its bytes
// exact as a list.
#include "IgdHostRun.h"
#include "cli/Json.h"
#include "cli/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

struct TextCase {
  const char *Name;
  std::string Text;
  std::string Shown; // on the terminal
  bool Utf8;
};

void PrintTo(const TextCase &One, std::ostream *Out) {
  *Out << One.Name;
}

const TextCase kCases[] = {
    {"plain", "i915", "i915", true},
    {"a bell and an escape sequence", "a\x07\x1b[2J", "a\\x07\\x1b[2J", true},
    {"DEL", "x\x7f", "x\\x7f", true},
    {"a C1 control (U+0085)", "x\xc2\x85y", "x\\xc2\\x85y", true},
    {"U+00A0 and an accent stay", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9", true},
    {"a four-byte character stays", "\xf0\x9f\x92\xbb", "\xf0\x9f\x92\xbb", true},
    {"a stray continuation byte", "a\x80", "a\\x80", false},
    {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf", false},
    {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", false},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", false},
    {"a sequence cut short", "ok\xe2\x82", "ok\\xe2\\x82", false},
    {"Latin-1", "caf\xe9", "caf\\xe9", false},
};

class HostText : public testing::TestWithParam<TextCase> {};

TEST_P(HostText, TerminalAndJson) {
  const TextCase &One = GetParam();
  EXPECT_EQ(cli::Printable(One.Text), One.Shown);
  EXPECT_EQ(cli::IsUtf8(One.Text), One.Utf8);
  std::ostringstream Out;
  cli::JsonWriter Json(Out);
  Json.BeginObject().Key("text").String(One.Text).EndObject().Finish();
  const std::string Document = "[" + Out.str() + "," + cli::JsonQuoted(One.Text) + "]";
  const nlohmann::json Read = nlohmann::json::parse(Document, nullptr, false);
  ASSERT_TRUE(Read.is_array()) << Document;
  const nlohmann::json &Written = Read[0].at("text");
  if (One.Utf8) {
    EXPECT_EQ(Written.get<std::string>(), One.Text);
    EXPECT_EQ(Read[1].get<std::string>(), One.Text);
  } else {
    std::string Bytes;
    for (const nlohmann::json &Byte : Written) {
      Bytes += static_cast<char>(Byte.get<int>());
    }
    EXPECT_EQ(Bytes, One.Text);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, HostText, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TextCase> &Info) {
                           return RowName(Info.param.Name);
                         });

} // namespace
