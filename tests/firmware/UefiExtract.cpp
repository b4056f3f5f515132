// SPDX-License-Identifier: BSD-2-Clause
#include "UefiExtract.h"

#include "ToolRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace oracle {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a directory without info.txt simply
// names no GUID.
std::string ReadText(const fs::path &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>()};
}

// The GUID of the file that holds the section in Directory: the nearest enclosing directory
// whose info.txt names one (sections may sit inside other sections of the file).
std::optional<firmware::Guid> OwningFile(fs::path Directory, const fs::path &Top) {
  const std::string Words = "File GUID: ";
  // Directory must be Top or lie below it: the walk up ends on reaching Top, whose own info.txt is
  // not read.
  for (; Directory != Top && Directory.has_parent_path(); Directory = Directory.parent_path()) {
    const std::string Info = ReadText(Directory / "info.txt");
    // Text after the words that does not look like a GUID is passed over, and the search goes on
    // in the same info.txt before moving up.
    for (size_t At = Info.find(Words); At != std::string::npos; At = Info.find(Words, At + 1)) {
      const std::string Text = Info.substr(At + Words.size(), 36);
      // 36 characters are 32 hex digits and 4 hyphens; substr gives fewer when the text ends
      // early.
      if (Text.size() == 36 && Text.find_first_not_of("0123456789ABCDEFabcdef-") == Text.npos) {
        return firmware::Guid::Parse(Text);
      }
    }
  }
  return std::nullopt;
}

} // namespace

std::vector<ExtractedImage> UefiExtractImages(const std::vector<uint8_t> &Image,
                                              const std::string &Directory) {
  const fs::path Copy = fs::path(Directory) / "image.bin";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // copy before the tool opens it.
  std::ofstream(Copy, std::ios::binary)
      .write(reinterpret_cast<const char *>(Image.data()),
             static_cast<std::streamsize>(Image.size()));
  ToolRun Run = RunTool(UEFIEXTRACT_PROGRAM, {Copy.string(), "all"});
  EXPECT_EQ(Run.ExitStatus, 0) << Run.Out << Run.Err;
  std::vector<std::pair<fs::path, ExtractedImage>> Found;
  const fs::path Dump = Copy.string() + ".dump";
  // Iterating over a directory that does not exist would throw.
  if (!fs::exists(Dump)) {
    return {};
  }
  for (const fs::directory_entry &Entry : fs::recursive_directory_iterator(Dump)) {
    const std::string Name = Entry.path().filename().string();
    bool Pe32 = Name.ends_with(" PE32 image section");
    bool Te = Name.ends_with(" TE image section");
    if (!Entry.is_directory() || (!Pe32 && !Te)) {
      continue;
    }
    std::optional<firmware::Guid> File = OwningFile(Entry.path().parent_path(), Dump);
    // A section without an owner fails the test but stays in the result, under a default Guid.
    EXPECT_TRUE(File.has_value()) << "no file holds " << Entry.path();
    std::string Body = ReadText(Entry.path() / "body.bin");
    Found.push_back(
        {Entry.path(), {File.value_or(firmware::Guid{}), Te, {Body.begin(), Body.end()}}});
  }
  // Directory iteration has no specified order; sorting by path makes the result repeatable for
  // the same dump.
  std::sort(Found.begin(), Found.end(),
            [](const auto &Left, const auto &Right) { return Left.first < Right.first; });
  std::vector<ExtractedImage> Images;
  for (auto &[Path, Extracted] : Found) {
    Images.push_back(std::move(Extracted));
  }
  return Images;
}

} // namespace oracle
