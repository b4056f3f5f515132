// SPDX-License-Identifier: BSD-2-Clause
// igd-rom on what users get wrong: command lines, files that are no files or not the right
// ones, ROMs and driver images cut short at each of their headers. Each case names the exact
// first line the tool writes and its exit status.
#include "BadFiles.h"
#include "IgdRomRun.h"
#include "PeFixture.h"
#include "ProjectVersion.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;
using Outcome = RomOutcome;

// Feeds igd-rom bad command lines, unreadable files, files of the wrong kind, and ROMs and driver
// images cut at chosen lengths, then checks the exit status and the message. The inputs are
// written to a scratch directory, the tool is run on them, and its output is compared with a table
// in the test. The cut tests start from sound bytes, a ROM that pack itself makes or a fixture
// image, and keep a prefix of them. Their lengths follow the layout those produce, so a change to
// the PE fixture or to pack's layout moves the expected boundaries.
class IgdRomInput : public ScratchDirectoryTest {
protected:
  // A sound ROM of two small drivers.
  Bytes GoodRom() {
    // Different seeds give two different images, so the ROM has a first image that is not the
    // last, which the cut tests need.
    Outcome Packed = IgdRom({"pack", "--device", "3e92", "-o", Path("good.rom"),
                             Write("a.efi", fixtures::MakePe({.Seed = 1})),
                             Write("b.efi", fixtures::MakePe({.Seed = 2}))});
    // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value. After
    // a failure the caller still goes on with whatever was read.
    EXPECT_EQ(Packed.Status, 0) << Packed.Err;
    return Read("good.rom");
  }
};

// Expected as the first line of output wherever help is asked for, so it must match the tool's
// usage text exactly.
constexpr const char *kUsageLine = "usage: igd-rom pack --device ID [--vendor ID] -o ROM IMAGE...";

TEST_F(IgdRomInput, CommandLines) {
  const std::string Driver = Write("driver.efi", fixtures::MakePe({}));
  // Shared by the rows. The one that extracts image 1 counts on a ROM with a single image, which
  // an earlier pack row has written here.
  const std::string Rom = Path("a.rom");
  // The answer to ids that do not parse: xyz is not hexadecimal, 12345 has five digits, and 8086:
  // has nothing after the colon.
  const std::string Ids = "igd-rom: --device takes the IGD's device id in hexadecimal, such as "
                          "3e92, or its vendor and device ids as lspci -nn prints them, such as "
                          "8086:3e92";
  // For ids that parse but that no device has. The leading space joins it to the option and value,
  // which are repeated as the user typed them: 0xFFFF stays 0xFFFF.
  const std::string NoDevice = " names no PCI device: ids 0000 and ffff never do (an empty slot "
                               "reads as ffff)";
  // Each row holds the arguments, the exit status and the first line. Status 2 means the command
  // line itself is wrong, 1 that the line was understood but a file or image failed it, and 0
  // success. Where 1536 bytes are expected, the small driver's ROM fills three units of 512.
  const CommandLineCase Cases[] = {
      {{}, 2, "igd-rom: name a command: pack, list, extract, scan, extract-gop or try"},
      {{"unpack", Driver}, 2, "igd-rom: unknown command unpack"},
      {{"--bogus"}, 2, "igd-rom: unknown option --bogus"},
      {{"pack", "-o", Rom, Driver}, 2, "igd-rom: pack needs --device, -o and at least one image"},
      {{"pack", "--device", "3e92", Driver},
       2,
       "igd-rom: pack needs --device, -o and at least one image"},
      {{"pack", "--device", "3e92", "-o", Rom},
       2,
       "igd-rom: pack needs --device, -o and at least one image"},
      {{"pack", "--device", "xyz", "-o", Rom, Driver}, 2, Ids},
      {{"pack", "--device", "12345", "-o", Rom, Driver}, 2, Ids},
      {{"pack", "--device", "8086:", "-o", Rom, Driver}, 2, Ids},
      {{"pack", "--device", "1", "--vendor", "", "-o", Rom, Driver},
       2,
       "igd-rom: --vendor takes 1 to 4 hexadecimal digits"},
      // The form lspci -nn prints, whose vendor must be Intel's.
      {{"pack", "--device", "8086:3e92", "-o", Rom, Driver}, 0, Rom + ": 1536 bytes, 1 image"},
      {{"pack", "--device", "1002:687f", "-o", Rom, Driver},
       2,
       "igd-rom: --device 1002:687f names vendor 1002, not Intel's 8086: that is another "
       "device's line of lspci (lspci -nn -s 00:02.0 shows the IGD's)"},
      {{"pack", "--device", "8086:3e92", "--vendor", "1af4", "-o", Rom, Driver},
       2,
       "igd-rom: --device 8086:3e92 names vendor 8086 and --vendor 1af4 another: give only one "
       "of them"},
      {{"pack", "--device", "0", "-o", Rom, Driver}, 2, "igd-rom: --device 0" + NoDevice},
      {{"pack", "--device", "0xFFFF", "-o", Rom, Driver}, 2, "igd-rom: --device 0xFFFF" + NoDevice},
      {{"pack", "--device", "8086:ffff", "-o", Rom, Driver},
       2,
       "igd-rom: --device 8086:ffff" + NoDevice},
      {{"pack", "--device", "3e92", "--vendor", "ffff", "-o", Rom, Driver},
       2,
       "igd-rom: --vendor ffff" + NoDevice},
      {{"pack", "--device", "1", "--compress", "-o", Rom, Driver},
       2,
       "igd-rom: pack: unknown option --compress"},
      {{"pack", "--device"}, 2, "igd-rom: pack: --device needs a value"},
      {{"pack", "--device", "1", "-o", Rom, "-", "-"},
       2,
       "igd-rom: standard input (-) can be only one of the images"},
      {{"pack", "--device=3e92", "--vendor=8086", "--output=" + Rom, Driver},
       0,
       Rom + ": 1536 bytes, 1 image"},
      {{"pack", "--device", "3e92", "-o", Rom, Driver}, 0, Rom + ": 1536 bytes, 1 image"},
      {{"pack", "--device", "1", "-o", Path("no/such/dir.rom"), Driver},
       1,
       "igd-rom: cannot write " + Path("no/such/dir.rom") + ": No such file or directory"},
      {{"list"}, 2, "igd-rom: list takes one ROM and no options but --cert"},
      {{"list", "-o", Rom, Rom}, 2, "igd-rom: list takes one ROM and no options but --cert"},
      {{"list", "--device", "1", Rom}, 2, "igd-rom: list: unknown option --device"},
      {{"extract", Rom, "0"}, 2, "igd-rom: extract needs -o, a ROM and an image index"},
      {{"extract", "-o", Path("x.efi"), Rom, "first"},
       2,
       "igd-rom: the image index must be a decimal number"},
      {{"extract", "--force=yes", "-o", Path("x.efi"), Rom, "0"},
       2,
       "igd-rom: extract: --force takes no value"},
      {{"extract", "-o", Path("x.efi"), Rom, "1"},
       1,
       "igd-rom: " + Rom + " has no image 1 (it has 1 image)"},
      {{"--help"}, 0, kUsageLine},
      {{"help"}, 0, kUsageLine},
      {{"list", "--help"}, 0, kUsageLine},
      {{"--help=all"}, 2, "igd-rom: --help takes no value"},
      {{"--version"}, 0, std::string("igd-rom ") + PROJECT_VERSION},
      {{"pack", "--device", "1", "--version"}, 0, std::string("igd-rom ") + PROJECT_VERSION},
  };
  CheckCommandLines(IGD_ROM_EXE, Cases, std::string(kUsageLine) + "\n");
}

// Every command that reads a file, on each kind of file that is not what it wants.
TEST_F(IgdRomInput, FilesThatCannotBeRead) {
  const std::string Rom = Path("out.rom");
  for (const bad::File &One : bad::Files(Directory())) {
    SCOPED_TRACE(One.Name);
    if (One.Skip) {
      continue;
    }
    // The bad file is the sole image, so its error is the only one that pack can report.
    Outcome Packed = IgdRom({"pack", "--device", "1", "-o", Rom, One.Path});
    EXPECT_EQ(Packed.Status, 1);
    // The whole of stderr is compared, so a second line, such as a usage text, would fail the
    // case.
    EXPECT_EQ(Packed.Err, "igd-rom: " + One.Error + "\n");
    // Each case names the same output, so a ROM left behind by one would also fail those after it.
    EXPECT_FALSE(Exists("out.rom"));
    Outcome Listed = IgdRom({"list", One.Path});
    EXPECT_EQ(Listed.Status, 1);
    EXPECT_EQ(Listed.Err, "igd-rom: " + One.Error + "\n");
    Outcome Extracted = IgdRom({"extract", "-o", Path("x.efi"), One.Path, "0"});
    EXPECT_EQ(Extracted.Status, 1);
    EXPECT_EQ(Extracted.Err, "igd-rom: " + One.Error + "\n");
  }
  // Here the input is a sound driver and the output path is the scratch directory itself, so the
  // failure comes from writing, not reading.
  Outcome Written =
      IgdRom({"pack", "--device", "1", "-o", Directory(), Write("a.efi", fixtures::MakePe({}))});
  EXPECT_EQ(Written.Status, 1);
  EXPECT_EQ(FirstLine(Written.Err), "igd-rom: cannot write " + Directory() + ": Is a directory");
}

// Files that can be read but are the wrong thing: what pack makes of them, and list.
TEST_F(IgdRomInput, WrongKindsOfFile) {
  const Bytes Pe = fixtures::MakePe({});
  // Just the 16 identification bytes of a 64-bit little-endian ELF file: enough for both commands
  // to name the kind of file, with no headers behind them.
  const Bytes Elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // An empty PackLine means that pack accepts the file. An empty ListLine means that list prints
  // its usual summary instead of an error naming the file's kind.
  struct Case {
    const char *Name;
    Bytes Content;
    std::string PackLine; // after "igd-rom: <file>: "
    std::string ListLine; // the whole first line of list, "" when it lists
  } Cases[] = {
      {"empty", {}, "an empty file, not a UEFI driver image", ""},
      {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PE32+ image: no MZ header", ""},
      {"host library", Elf,
       "an ELF file (a host build, such as Quorvel.so), not a UEFI driver image: pack the .efi "
       "images",
       "is an ELF file (a host build, such as Quorvel.so), not an option ROM"},
      {"driver image", Pe, "",
       "is a UEFI image, not an option ROM (igd-rom pack makes a ROM of it)"},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    const std::string File = Write(std::string(One.Name) + ".bin", One.Content);
    Outcome Packed = IgdRom({"pack", "--device", "1", "-o", Path("out.rom"), File});
    // Only the driver image is accepted, and it leaves out.rom behind, so this test does not check
    // that the output is absent.
    EXPECT_EQ(Packed.Status, One.PackLine.empty() ? 0 : 1);
    if (!One.PackLine.empty()) {
      EXPECT_EQ(FirstLine(Packed.Err), "igd-rom: " + File + ": " + One.PackLine);
    }
    Outcome Listed = IgdRom({"list", File});
    // List fails for each kind, also where it prints a summary, because a file with no images is
    // no sound ROM.
    EXPECT_EQ(Listed.Status, 1);
    if (!One.ListLine.empty()) {
      EXPECT_EQ(Listed.Err, "igd-rom: " + File + " " + One.ListLine + "\n");
    } else {
      // The summary goes to stdout and gives the file's own size: for the text, 5 bytes and 0
      // images.
      EXPECT_EQ(FirstLine(Listed.Out),
                File + ": " + std::to_string(One.Content.size()) + " bytes, 0 images");
    }
  }
}

// A two-image ROM cut short at each boundary of its first image's headers and PE image, and of
// the second image's: the first line says how much was read, the problem line what is missing.
TEST_F(IgdRomInput, RomCutAtEveryHeaderBoundary) {
  const Bytes Good = GoodRom();
  // The header's word at offset 2 counts units of 512 bytes: 3 gives 0x600, where the second image
  // starts.
  const size_t Second = size_t{U16(Good, 0x02)} * 512;
  // The header takes 0x1A bytes, the PCI data structure 0x18 bytes from 0x1C, and the PE image
  // starts at 0x40. An image is counted once its PCI data structure is complete: at 0x33 there are
  // 0 images, at 0x34 there is 1, though its data is cut. An indented problem line belongs to one
  // image, the others to the ROM as a whole.
  struct Case {
    size_t Length;
    const char *Images;
    std::string Problem;
  } Cases[] = {
      {0, "0 images", "problem: at 0x0: truncated expansion ROM header"},
      {2, "0 images", "problem: at 0x0: truncated expansion ROM header"},
      {0x18, "0 images", "problem: at 0x0: truncated expansion ROM header"},
      {0x1A, "0 images", "problem: at 0x0: PCI data structure lies beyond the end of the ROM"},
      {0x1C + 0x17, "0 images",
       "problem: at 0x0: PCI data structure lies beyond the end of the ROM"},
      {0x1C + 0x18, "1 image", "  problem: image length 0x600 runs past the end of the ROM"},
      {0x40, "1 image", "  problem: image length 0x600 runs past the end of the ROM"},
      {0x40 + 0x40, "1 image", "  problem: PE image: no PE signature"},
      {0x40 + 0x100, "1 image", "  problem: PE image: optional header missing or truncated"},
      {0x40 + 0x160, "1 image", "  problem: PE image: section table truncated"},
      {0x40 + 0x200, "1 image",
       "  problem: PE image: section .text lies beyond the end of the file"},
      {Second, "1 image", "problem: the ROM ends without an image flagged as the last one"},
      {Second + 0x10, "1 image", "problem: at 0x600: truncated expansion ROM header"},
      {Second + 0x40, "2 images", "  problem: image length 0x600 runs past the end of the ROM"},
      {Good.size() - 1, "2 images", "  problem: image length 0x600 runs past the end of the ROM"},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Length);
    // The same name is written anew for each length. The cast is there because iterator offsets
    // are signed.
    const std::string File = Write(
        "cut.rom", Bytes(Good.begin(), Good.begin() + static_cast<std::ptrdiff_t>(One.Length)));
    Outcome Listed = IgdRom({"list", File});
    EXPECT_EQ(Listed.Status, 1);
    EXPECT_EQ(FirstLine(Listed.Out),
              File + ": " + std::to_string(One.Length) + " bytes, " + One.Images);
    // Looks for this one problem line and allows others beside it: a cut inside the PE image can
    // break the image length as well.
    EXPECT_TRUE(Contains(Listed.Out, "\n" + One.Problem + "\n")) << Listed.Out;
    EXPECT_TRUE(Contains(Listed.Out, "\nROM has faults\n"));
  }
}

// A driver image cut short at each of its headers: pack refuses it, naming what is missing.
TEST_F(IgdRomInput, ImageCutAtEveryHeaderBoundary) {
  // The fixture's PE header starts at 0x40. Four signature bytes and a 20-byte file header put the
  // optional header at 0x58; with its 0xF0 bytes the section table starts at 0x148, and one
  // 40-byte entry ends at 0x170.
  const Bytes Driver = fixtures::MakePe({});
  // Most lengths come in pairs, one byte short of a header's end and exactly at it, so that an
  // off-by-one in a bounds check shows. At 0x40 + 4 + 19 the signature is all there but the file
  // header lacks a byte, and the refusal is still about the signature.
  struct Case {
    size_t Length;
    const char *Refusal;
  } Cases[] = {
      {1, "not a PE32+ image: no MZ header"},
      {0x3F, "not a PE32+ image: no MZ header"},
      {0x40, "not a PE32+ image: no PE signature"},
      {0x40 + 4 + 19, "not a PE32+ image: no PE signature"},
      {0x40 + 4 + 20, "not a PE32+ image: optional header missing or truncated"},
      {0x58 + 0xEF, "not a PE32+ image: optional header missing or truncated"},
      {0x58 + 0xF0, "not a PE32+ image: section table truncated"},
      {0x58 + 0xF0 + 39, "not a PE32+ image: section table truncated"},
      {0x58 + 0xF0 + 40, "not a PE32+ image: section .text lies beyond the end of the file"},
      {Driver.size() - 1, "not a PE32+ image: section .text lies beyond the end of the file"},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Length);
    const std::string File = Write(
        "cut.efi", Bytes(Driver.begin(), Driver.begin() + static_cast<std::ptrdiff_t>(One.Length)));
    Outcome Packed = IgdRom({"pack", "--device", "1", "-o", Path("out.rom"), File});
    EXPECT_EQ(Packed.Status, 1);
    // One line and nothing more: pack stops at the first thing it finds lacking.
    EXPECT_EQ(Packed.Err, "igd-rom: " + File + ": " + One.Refusal + "\n");
    // A refused image must leave no ROM. No case here succeeds, so the file can never be a
    // leftover of an earlier one.
    EXPECT_FALSE(Exists("out.rom"));
  }
}

} // namespace
