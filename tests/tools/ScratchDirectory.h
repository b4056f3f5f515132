// SPDX-License-Identifier: BSD-2-Clause
// A fixture for tests of the host tools: each test gets an empty directory of its own for the
// files it hands a tool and the files the tool writes, removed again afterwards. The directory
// is new (mkdtemp), so that two runs of the same test at once (one by hand beside CTest's)
// share nothing, and lies directly in the temporary directory: a parameterised suite's
// "Prefix/Suite" name would otherwise leave a "Prefix" directory behind.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchDirectoryTest : public testing::Test {
protected:
  using Bytes = std::vector<uint8_t>;

  void SetUp() override {
    const testing::TestInfo *Test = testing::UnitTest::GetInstance()->current_test_info();
    std::string Name = std::string(Test->test_suite_name()) + "-" + Test->name();
    std::replace(Name.begin(), Name.end(), '/', '-');
    const std::filesystem::path Temporary = testing::TempDir();
    std::filesystem::create_directories(Temporary);
    std::string Pattern = (Temporary / (Name + ".XXXXXX")).string();
    ASSERT_NE(mkdtemp(Pattern.data()), nullptr) << Pattern;
    Dir_ = Pattern;
  }
  void TearDown() override { std::filesystem::remove_all(Dir_); }

  std::string Path(const std::string &Name) const { return (Dir_ / Name).string(); }
  std::string Directory() const { return Dir_.string(); }

  std::string Write(const std::string &Name, const Bytes &Content) const {
    std::ofstream Stream(Path(Name), std::ios::binary);
    Stream.write(reinterpret_cast<const char *>(Content.data()),
                 static_cast<std::streamsize>(Content.size()));
    return Path(Name);
  }

  Bytes Read(const std::string &Name) const {
    std::ifstream Stream(Path(Name), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
  }

  bool Exists(const std::string &Name) const { return std::filesystem::exists(Path(Name)); }

private:
  std::filesystem::path Dir_;
};
