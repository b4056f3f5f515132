// SPDX-License-Identifier: BSD-2-Clause
// The image check that every build runs on the project's images (image-check.*): Quorvel's
// image as built passes, and the same image with one promise broken in its headers fails with
// that promise named. The fields are changed at their published PE offsets, not through the
// tool's own reader.
#include "IgdRomRun.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

namespace {

using Bytes = std::vector<uint8_t>;

class EfiImageCheck : public ScratchDirectoryTest {
protected:
  static Bytes BuiltQuorvel() {
    std::ifstream Stream(QUORVEL_EFI, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
  }
};

// Where the fields live: the optional header follows the PE signature and the file header.
size_t OptionalHeader(const Bytes &Image) {
  return U32(Image, 0x3C) + 4 + 20;
}

// The characteristics field of the section of that name.
size_t SectionCharacteristics(const Bytes &Image, const char *Name) {
  size_t FileHeader = U32(Image, 0x3C) + 4;
  size_t Table = FileHeader + 20 + U16(Image, FileHeader + 16);
  for (size_t Index = 0; Index < U16(Image, FileHeader + 2); Index++) {
    size_t Header = Table + Index * 40;
    if (std::strncmp(reinterpret_cast<const char *>(&Image[Header]), Name, 8) == 0) {
      return Header + 36;
    }
  }
  ADD_FAILURE() << "no section " << Name;
  return 0;
}

struct BrokenPromise {
  const char *Name;
  std::function<void(Bytes &)> Break;
  const char *Problem; // what the check says, after the file's name
};

TEST_F(EfiImageCheck, TheBuiltImagePassesAndEachBrokenPromiseIsNamed) {
  Bytes Built = BuiltQuorvel();
  ASSERT_GT(Built.size(), 0x200u) << QUORVEL_EFI;
  std::string Size = std::to_string(Built.size());
  ToolRun Sound = RunTool(EFI_IMAGE_CHECK_EXE, {"--max-bytes", Size, Write("Quorvel.efi", Built)});
  EXPECT_EQ(Sound.ExitStatus, 0) << Sound.Err;
  EXPECT_TRUE(Contains(Sound.Out, "NX-compatible, " + Size + " bytes")) << Sound.Out;

  const BrokenPromise kCases[] = {
      {"NxCompatCleared",
       [](Bytes &Image) {
         size_t Field = OptionalHeader(Image) + 70;
         Put16(Image, Field, static_cast<uint16_t>(U16(Image, Field) & ~0x0100));
       },
       "DLL characteristics lack NX_COMPAT (0x100)"},
      {"SectionsOn512BytePages",
       [](Bytes &Image) { bytes::Put<uint32_t>(Image, OptionalHeader(Image) + 32, 0x200); },
       "section alignment is 512 bytes, not a multiple of 4 KiB: sections share pages"},
      {"FileAlignment32",
       [](Bytes &Image) { bytes::Put<uint32_t>(Image, OptionalHeader(Image) + 36, 0x20); },
       "file alignment is 32 bytes, not 512"},
      {"ExecutableData",
       [](Bytes &Image) {
         size_t Field = SectionCharacteristics(Image, ".data");
         bytes::Put<uint32_t>(Image, Field, U32(Image, Field) | 0x20000000);
       },
       "section .data is both writable and executable"},
  };
  for (const BrokenPromise &Case : kCases) {
    SCOPED_TRACE(Case.Name);
    Bytes Image = Built;
    Case.Break(Image);
    std::string File = Write(std::string(Case.Name) + ".efi", Image);
    ToolRun Broken = RunTool(EFI_IMAGE_CHECK_EXE, {File});
    EXPECT_EQ(Broken.ExitStatus, 1);
    EXPECT_EQ(FirstLine(Broken.Err), File + ": " + Case.Problem);
  }

  ToolRun TooLarge = RunTool(
      EFI_IMAGE_CHECK_EXE, {"--max-bytes", std::to_string(Built.size() - 1), Path("Quorvel.efi")});
  EXPECT_EQ(TooLarge.ExitStatus, 1);
  EXPECT_EQ(FirstLine(TooLarge.Err), Path("Quorvel.efi") + ": " + Size + " bytes, more than the " +
                                         std::to_string(Built.size() - 1) + " allowed");
}

// The listing bench/run prints: its parts take up the whole file, and no part holds more bytes of
// use than of file unless it is zeroed at load (no bytes in the file at all).
TEST_F(EfiImageCheck, SectionListingAccountsForEveryByteOfTheFile) {
  Bytes Built = BuiltQuorvel();
  ToolRun Listed = RunTool(EFI_IMAGE_CHECK_EXE, {"--sections", Write("Quorvel.efi", Built)});
  ASSERT_EQ(Listed.ExitStatus, 0) << Listed.Err;
  std::istringstream Lines(Listed.Out);
  std::string Line;
  std::getline(Lines, Line); // the verdict
  std::vector<std::string> Parts;
  uint64_t FileBytes = 0;
  while (std::getline(Lines, Line)) {
    std::istringstream Fields(Line);
    std::string Part;
    uint64_t InFile = 0, Used = 0;
    ASSERT_TRUE(Fields >> Part >> InFile >> Used) << Line;
    EXPECT_TRUE(Used <= InFile || InFile == 0) << Line;
    Parts.push_back(Part);
    FileBytes += InFile;
  }
  EXPECT_EQ(Parts, (std::vector<std::string>{"headers", ".text", ".rdata", ".data"}));
  EXPECT_EQ(FileBytes, Built.size());
}

TEST_F(EfiImageCheck, CommandLines) {
  struct Line {
    std::vector<std::string> Args;
    int Status;
    const char *FirstLine;
  };
  const Line kLines[] = {
      {{}, 2, "efi-image-check: no image named"},
      {{"--max-bytes", "6k", "x.efi"}, 2, "efi-image-check: --max-bytes takes a number, not '6k'"},
      {{"--subsystem", "65536", "x.efi"},
       2,
       "efi-image-check: --subsystem takes a number up to 65535, not '65536'"},
      {{"--subsystem"}, 2, "efi-image-check: --subsystem needs a value"},
      {{"--help"},
       0,
       "usage: efi-image-check [--subsystem N] [--max-bytes N] [--sections] IMAGE..."},
      {{"--sections=yes", "x.efi"}, 2, "efi-image-check: --sections takes no value"},
      {{Path("missing.efi")}, 1, "efi-image-check: cannot open "},
  };
  for (const Line &Case : kLines) {
    SCOPED_TRACE(Joined(Case.Args));
    ToolRun Run = RunTool(EFI_IMAGE_CHECK_EXE, Case.Args);
    EXPECT_EQ(Run.ExitStatus, Case.Status);
    std::string First = FirstLine(Case.Status == 0 ? Run.Out : Run.Err);
    EXPECT_EQ(First.substr(0, std::strlen(Case.FirstLine)), Case.FirstLine) << First;
  }
}

} // namespace
