// SPDX-License-Identifier: BSD-2-Clause
// The option ROM tool: the layout of what it packs, read back here byte by byte from the
// published record offsets (not through the tool's own records) and through its listing, its
// refusals of bad input, and its listing of damaged ROMs.
#include "IgdRomRun.h"
#include "PeFixture.h"
#include "ScratchDirectory.h"
#include "cli/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>

namespace {

using Bytes = std::vector<uint8_t>;
using Outcome = RomOutcome;

// Runs the igd-rom program on PE images made by fixtures::MakePe and judges it from outside, by
// its exit status, its two output streams and the files it leaves in a scratch directory. The
// usual path is to write driver files, pack them into a ROM, and then read the ROM's bytes or hand
// it to list and extract. Tests of faults and limits start from good bytes, damage, cut or enlarge
// them, and look for the expected message. Status 0 stands for success, 1 for a refusal or a
// listed fault. The cases of one test share its scratch directory, so files carry over between
// them.
class IgdRomTest : public ScratchDirectoryTest {};

// Three drivers of different sizes, one of them a runtime driver.
const std::vector<fixtures::PeSpec> kThreeDrivers = {
    {.CodeSize = 0x100, .Seed = 1},
    {.Subsystem = 12, .CodeSize = 0x1234, .Seed = 2},
    {.CodeSize = 0x3C0, .Seed = 3}, // headers + code + ROM header land exactly on 512 bytes
};

// Offset moves from image to image by the size computed here from the driver's file, not by the
// length the ROM claims, so that one wrong length in the ROM cannot hide itself.
TEST_F(IgdRomTest, PackedLayoutReadsBackFieldByField) {
  std::vector<Bytes> Images;
  // The ids as lspci -nn prints them.
  std::vector<std::string> Args = {"pack", "--device", "8086:3e92", "-o", Path("drivers.rom")};
  for (size_t Index = 0; Index < kThreeDrivers.size(); Index++) {
    Images.push_back(fixtures::MakePe(kThreeDrivers[Index]));
    Args.push_back(Write("driver" + std::to_string(Index) + ".efi", Images.back()));
  }
  Outcome Packed = IgdRom(Args);
  ASSERT_EQ(Packed.Status, 0) << Packed.Err;
  Bytes Rom = Read("drivers.rom");

  size_t Offset = 0;
  for (size_t Index = 0; Index < Images.size(); Index++) {
    SCOPED_TRACE("image " + std::to_string(Index));
    const Bytes &Pe = Images[Index];
    // Indexing a vector is not range-checked, so a ROM that ends early has to stop the test before
    // the first read.
    ASSERT_LT(Offset, Rom.size());
    EXPECT_EQ(Rom[Offset], 0x55);
    EXPECT_EQ(Rom[Offset + 1], 0xAA);
    uint16_t InitializationSize = U16(Rom, Offset + 0x02);
    EXPECT_EQ(U32(Rom, Offset + 0x04), 0x0EF1u);
    EXPECT_EQ(U16(Rom, Offset + 0x08), kThreeDrivers[Index].Subsystem);
    EXPECT_EQ(U16(Rom, Offset + 0x0A), 0x8664);
    EXPECT_EQ(U16(Rom, Offset + 0x0C), 0); // not compressed
    uint16_t PeOffset = U16(Rom, Offset + 0x16);
    uint16_t PcirOffset = U16(Rom, Offset + 0x18);
    // The header's last field read here, the PCIR offset, takes the two bytes at 0x18, so the
    // header ends at 0x1A and neither part may start inside it.
    EXPECT_GE(PeOffset, 0x1A);
    EXPECT_GE(PcirOffset, 0x1A);
    EXPECT_EQ(PcirOffset % 4, 0) << "PCI requires the data structure on a 4-byte boundary";
    // Either part may come first, as long as they do not overlap; 0x1C is the length of the PCI
    // data structure, whose own field is checked below.
    EXPECT_TRUE(PeOffset >= PcirOffset + 0x1C || PeOffset + Pe.size() <= PcirOffset);

    size_t Pcir = Offset + PcirOffset;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&Rom[Pcir]), 4), "PCIR");
    EXPECT_EQ(U16(Rom, Pcir + 0x04), 0x8086);
    EXPECT_EQ(U16(Rom, Pcir + 0x06), 0x3E92);
    EXPECT_EQ(U16(Rom, Pcir + 0x0A), 0x1C);
    EXPECT_EQ(Rom[Pcir + 0x0C], 3);
    EXPECT_EQ(Rom[Pcir + 0x0D], 0x00); // programming interface
    EXPECT_EQ(Rom[Pcir + 0x0E], 0x00); // sub-class
    EXPECT_EQ(Rom[Pcir + 0x0F], 0x03); // base class
    uint16_t ImageLength = U16(Rom, Pcir + 0x10);
    EXPECT_EQ(Rom[Pcir + 0x14], 3); // EFI code
    // Bit 7 marks the last image. A reader that walks the ROM stops there, so it must be clear on
    // the images before, or the drivers behind them would not be reached.
    EXPECT_EQ(Rom[Pcir + 0x15], Index + 1 == Images.size() ? 0x80 : 0x00);

    // The image is the PE file padded to the next 512 bytes, no more.
    size_t Needed = PeOffset + Pe.size();
    // Rounds up to whole blocks: the third driver needs exactly 1536 bytes, and (1536 + 511) / 512
    // * 512 gives 1536 again, where one byte more would give 2048.
    size_t Padded = (Needed + 511) / 512 * 512;
    EXPECT_EQ(size_t{ImageLength} * 512, Padded);
    EXPECT_EQ(InitializationSize, ImageLength);
    EXPECT_TRUE(std::equal(Pe.begin(), Pe.end(), Rom.begin() + Offset + PeOffset));
    // For an image that fills its last block, as the third driver does, this range is empty and
    // the check passes.
    EXPECT_TRUE(std::all_of(Rom.begin() + Offset + Needed, Rom.begin() + Offset + Padded,
                            [](uint8_t Byte) { return Byte == 0; }));
    Offset += Padded;
  }
  EXPECT_EQ(Offset, Rom.size());
}

// The ids are spelled in another way than above: 0x1AF4 and 0x10 must come back as vendor=0x1af4
// and device=0x0010, in lower case and filled up to four digits.
TEST_F(IgdRomTest, ListingShowsWhatWasPackedAndExtractGivesTheFilesBack) {
  std::vector<std::string> Args = {"pack", "--vendor", "0x1AF4",           "--device",
                                   "0x10", "-o",       Path("drivers.rom")};
  for (size_t Index = 0; Index < kThreeDrivers.size(); Index++) {
    Args.push_back(
        Write("driver" + std::to_string(Index) + ".efi", fixtures::MakePe(kThreeDrivers[Index])));
  }
  ASSERT_EQ(IgdRom(Args).Status, 0);

  Outcome Listed = IgdRom({"list", Path("drivers.rom")});
  EXPECT_EQ(Listed.Status, 0) << Listed.Out;
  // Each image's line, in order, with the offset and length that the ROM's own headers give;
  // the subsystem's name between its parentheses is the tool's to choose.
  std::istringstream Lines(Listed.Out);
  Bytes Rom = Read("drivers.rom");
  size_t Offset = 0;
  size_t Seen = 0;
  for (std::string One; std::getline(Lines, One);) {
    // With position 0, rfind can match only at the start of the line, so this is a prefix test and
    // the listing's other lines are passed over.
    if (One.rfind("image ", 0) != 0) {
      continue;
    }
    SCOPED_TRACE(One);
    ASSERT_LT(Seen, kThreeDrivers.size());
    const size_t Length = size_t{U16(Rom, Offset + 0x2)} * 512;
    const std::string Start = "image " + std::to_string(Seen) + ": offset=" + cli::Hex(Offset) +
                              " length=" + cli::Hex(Length) +
                              " vendor=0x1af4 device=0x0010 class=0x030000 type=3(efi) subsystem=" +
                              std::to_string(kThreeDrivers[Seen].Subsystem) + "(";
    const std::string End = ") machine=0x8664 compression=0 pe=sound signed=no last=" +
                            std::string(Seen + 1 == kThreeDrivers.size() ? "yes" : "no");
    // Guards the length of Name below, where the unsigned subtraction would wrap for a shorter
    // line. It also demands at least one character between the parentheses.
    ASSERT_GT(One.size(), Start.size() + End.size());
    EXPECT_EQ(One.substr(0, Start.size()), Start);
    EXPECT_EQ(One.substr(One.size() - End.size()), End);
    const std::string Name = One.substr(Start.size(), One.size() - Start.size() - End.size());
    EXPECT_EQ(Name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos);
    Offset += Length;
    Seen++;
  }
  // The loop checks only the lines it finds, so without this count a listing that lacks an image
  // would pass.
  EXPECT_EQ(Seen, kThreeDrivers.size()) << Listed.Out;
  EXPECT_NE(Listed.Out.find("ROM is sound"), std::string::npos);

  // Extract takes the image's position in the ROM, counted from 0, and must give back the file
  // without the ROM header before it or the padding after it.
  for (size_t Index = 0; Index < kThreeDrivers.size(); Index++) {
    std::string Out = "out" + std::to_string(Index) + ".efi";
    Outcome Extracted =
        IgdRom({"extract", "-o", Path(Out), Path("drivers.rom"), std::to_string(Index)});
    ASSERT_EQ(Extracted.Status, 0) << Extracted.Err;
    EXPECT_EQ(Read(Out), fixtures::MakePe(kThreeDrivers[Index])) << "image " << Index;
  }
  Outcome Beyond = IgdRom({"extract", "-o", Path("none.efi"), Path("drivers.rom"), "3"});
  EXPECT_EQ(Beyond.Status, 1);
  EXPECT_NE(Beyond.Err.find("has no image 3"), std::string::npos) << Beyond.Err;
}

// Each case spoils one thing that pack insists on: the subsystem, the machine or complete headers.
// The message must follow the path of the file at fault, so that a user who packs several files
// knows which one to look at.
TEST_F(IgdRomTest, RefusesWhatFirmwareCouldNotRunFromTheRom) {
  Bytes Driver = fixtures::MakePe({});
  Bytes Truncated(Driver.begin(), Driver.begin() + 0x100);
  struct Case {
    const char *Name;
    Bytes Image;
    const char *Message;
  } Cases[] = {
      {"application", fixtures::MakePe({.Subsystem = 10}), "subsystem 10 is not a boot-service"},
      {"i386", fixtures::MakePe({.Machine = 0x14C}), "machine 0x14c is not x86-64"},
      {"aarch64", fixtures::MakePe({.Machine = 0xAA64}), "machine 0xaa64 is not x86-64"},
      {"truncated", Truncated, "not a PE32+ image: optional header missing or truncated"},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    std::string Bad = Write(std::string(One.Name) + ".efi", One.Image);
    // The bad image stands second: nothing is written even though the first one is good.
    Outcome Result =
        IgdRom({"pack", "--device", "3e92", "-o", Path("out.rom"), Write("good.efi", Driver), Bad});
    EXPECT_EQ(Result.Status, 1);
    EXPECT_NE(Result.Err.find(Bad + ": " + One.Message), std::string::npos) << Result.Err;
    // The cases share one output path, so a ROM left behind by an earlier case would fail the
    // later ones here too.
    EXPECT_FALSE(Exists("out.rom"));
  }
}

TEST_F(IgdRomTest, RomOfAtMostSixteenMebibytes) {
  // Header 0x200 bytes, ROM header 0x40: a code section this large fills 16 MiB exactly.
  constexpr uint32_t kFits = 16 * 1024 * 1024 - 0x200 - 0x200;
  // Of the two 0x200 taken off in kFits, one is for the PE headers and the other for the ROM
  // header's 0x40 bytes with 0x1C0 bytes of padding, which brings the ROM to 16 MiB and not a byte
  // more.
  Outcome Fits = IgdRom({"pack", "--device", "1", "-o", Path("full.rom"),
                         Write("big.efi", fixtures::MakePe({.CodeSize = kFits}))});
  EXPECT_EQ(Fits.Status, 0) << Fits.Err;
  EXPECT_EQ(Read("full.rom").size(), 16u * 1024 * 1024);
  EXPECT_EQ(IgdRom({"list", Path("full.rom")}).Status, 0);

  Outcome TooBig = IgdRom({"pack", "--device", "1", "-o", Path("over.rom"), Path("big.efi"),
                           Write("small.efi", fixtures::MakePe({}))});
  EXPECT_EQ(TooBig.Status, 1);
  EXPECT_NE(TooBig.Err.find("at most 16 MiB"), std::string::npos) << TooBig.Err;
  EXPECT_FALSE(Exists("over.rom"));
}

// A good two-image ROM, damaged in one place per case; the listing names the fault. An image
// compressed in a way not known is none: the listing says what it could not check.
TEST_F(IgdRomTest, ListingFindsTheFaultsOfADamagedRom) {
  ASSERT_EQ(IgdRom({"pack", "--device", "3e92", "-o", Path("good.rom"),
                    Write("a.efi", fixtures::MakePe({.Seed = 1})),
                    Write("b.efi", fixtures::MakePe({.Seed = 2}))})
                .Status,
            0);
  const Bytes Good = Read("good.rom");
  // The fields at 0x18 and 0x16 count from the start of their own image, so Second is added to
  // make offsets into the whole ROM. The images are 0x600 bytes long, which puts Second at 0x600.
  const size_t Second = size_t{U16(Good, 0x02)} * 512;
  const size_t SecondPcir = Second + U16(Good, Second + 0x18);
  const size_t SecondPe = Second + U16(Good, Second + 0x16);
  // Damage changes a copy of the ROM in place. Fault is false where list can only note that it did
  // not check the image, which leaves the status at 0. Some expected numbers follow from the
  // bytes: taken for a compressed stream, the PE file's leading "MZ" reads as the size 0x5A4D, or
  // 23117, and 1536 bytes less 0x40 before the stream and 8 for its header leave 1464. Lengths are
  // in blocks of 512 bytes: the image has 3, so a length of 9 leaves the ROM and an initialization
  // size of 5 exceeds the image.
  struct Case {
    const char *Name;
    std::function<void(Bytes &)> Damage;
    const char *Problem;
    bool Fault = true;
  } Cases[] = {
      {"compressed, not decoding", [&](Bytes &Rom) { Put16(Rom, Second + 0x0C, 1); },
       "compression=1 pe=unsound signed=no last=yes\n"
       "  problem: compressed (type 1) and does not decode: the header's compressed size of "
       "23117 bytes goes past the 1464 bytes after it\n"},
      {"compressed some other way", [&](Bytes &Rom) { Put16(Rom, Second + 0x0C, 2); },
       "compression=2 pe=unchecked signed=unchecked last=yes\n"
       "  note: compressed (type 2, not the UEFI standard's 1): its PE header and signature are "
       "not checked\n",
       false},
      {"no 55AA", [&](Bytes &Rom) { Rom[Second] = 0; }, "no 0x55AA expansion ROM signature"},
      {"no PCIR", [&](Bytes &Rom) { Rom[SecondPcir] = 'X'; }, "no PCIR signature"},
      {"PCIR beyond the end", [&](Bytes &Rom) { Put16(Rom, Second + 0x18, 0xFFF0); },
       "PCI data structure lies beyond the end of the ROM"},
      {"no last image", [&](Bytes &Rom) { Rom[SecondPcir + 0x15] = 0; },
       "ends without an image flagged as the last one"},
      {"length 0", [&](Bytes &Rom) { Put16(Rom, SecondPcir + 0x10, 0); }, "image length is 0"},
      {"too long", [&](Bytes &Rom) { Put16(Rom, SecondPcir + 0x10, 9); },
       "runs past the end of the ROM"},
      {"EFI signature", [&](Bytes &Rom) { Rom[Second + 0x04] = 0xF2; }, "EFI signature is 0xef2"},
      {"initialization size", [&](Bytes &Rom) { Put16(Rom, Second + 0x02, 5); },
       "exceeds the image length"},
      {"PE offset", [&](Bytes &Rom) { Put16(Rom, Second + 0x16, 0x1000); },
       "lies outside the initialized part"},
      {"header subsystem", [&](Bytes &Rom) { Put16(Rom, Second + 0x08, 12); },
       "the ROM header's machine or subsystem differs from the PE header's"},
      {"no MZ", [&](Bytes &Rom) { Rom[SecondPe] = 'X'; }, "PE image: no MZ header"},
      {"truncated", [&](Bytes &Rom) { Rom.resize(Second + 0x10); },
       "truncated expansion ROM header"},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    Bytes Rom = Good;
    One.Damage(Rom);
    Outcome Listed = IgdRom({"list", Write("bad.rom", Rom)});
    EXPECT_EQ(Listed.Status, One.Fault ? 1 : 0);
    EXPECT_NE(Listed.Out.find(One.Problem), std::string::npos) << Listed.Out;
    EXPECT_TRUE(Contains(Listed.Out, One.Fault ? "\nROM has faults\n" : "\nROM is sound\n"));
  }
}

// ROMs users are given often start with a legacy VGA BIOS image; it is listed, not checked.
TEST_F(IgdRomTest, ListsALegacyImageAheadOfTheEfiOnes) {
  ASSERT_EQ(IgdRom({"pack", "--device", "3e92", "-o", Path("efi.rom"),
                    Write("a.efi", fixtures::MakePe({}))})
                .Status,
            0);
  // A hand-made image of two blocks. Fields not set below stay zero, among them the indicator at
  // 0x35, whose clear bit 7 says that more images follow.
  Bytes Rom(1024, 0);
  Rom[0] = 0x55;
  Rom[1] = 0xAA;
  Rom[2] = 2; // 2 x 512 bytes
  // Puts the PCI data structure at 0x20, so the writes below fill its fields: 0x24 is its offset
  // 0x04, the vendor id, and 0x30 its offset 0x10, the length in blocks.
  Put16(Rom, 0x18, 0x20);
  std::memcpy(&Rom[0x20], "PCIR", 4);
  Put16(Rom, 0x24, 0x8086);
  Put16(Rom, 0x26, 0x0406);
  Put16(Rom, 0x2A, 0x18);
  Rom[0x2F] = 0x03;
  Put16(Rom, 0x30, 2);
  Rom[0x34] = 0; // legacy x86 code
  Bytes Efi = Read("efi.rom");
  Rom.insert(Rom.end(), Efi.begin(), Efi.end());

  Outcome Listed = IgdRom({"list", Write("mixed.rom", Rom)});
  EXPECT_EQ(Listed.Status, 0) << Listed.Out;
  EXPECT_NE(Listed.Out.find("image 0: offset=0x0 length=0x400 vendor=0x8086 device=0x0406 "
                            "class=0x030000 type=0(legacy) last=no"),
            std::string::npos)
      << Listed.Out;
  EXPECT_NE(Listed.Out.find("image 1: offset=0x400 length=0x600"), std::string::npos);
  // The numbering counts the legacy image too: number 0 is refused, and the packed driver is
  // number 1.
  EXPECT_EQ(IgdRom({"extract", "-o", Path("x.efi"), Path("mixed.rom"), "0"}).Status, 1);
  EXPECT_EQ(IgdRom({"extract", "-o", Path("x.efi"), Path("mixed.rom"), "1"}).Status, 0);
  EXPECT_EQ(Read("x.efi"), fixtures::MakePe({}));
}

// Rules of loadable images that firmware may still accept are shown, and do not stop packing.
TEST_F(IgdRomTest, WarnsOfWritableCodeButPacksIt) {
  Outcome Packed = IgdRom({"pack", "--device", "1", "-o", Path("wx.rom"),
                           Write("wx.efi", fixtures::MakePe({.WritableCode = true}))});
  EXPECT_EQ(Packed.Status, 0);
  EXPECT_NE(Packed.Err.find("warning: " + Path("wx.efi") +
                            ": section .text is both writable and executable"),
            std::string::npos)
      << Packed.Err;
  Outcome Listed = IgdRom({"list", Path("wx.rom")});
  EXPECT_EQ(Listed.Status, 0);
  EXPECT_NE(Listed.Out.find("pe=sound"), std::string::npos);
  EXPECT_NE(Listed.Out.find("  note: section .text is both writable and executable"),
            std::string::npos)
      << Listed.Out;
}

// The exported name is the mark by which the tool knows a driver. QuorvelEntryPoint and
// VantrelEntryPoint are such marks; GopEntryPoint is neither, so that image counts as some other
// driver.
const fixtures::PeSpec kQuorvel = {.Seed = 11, .Export = "QuorvelEntryPoint"};
const fixtures::PeSpec kVantrel = {.Seed = 12, .Export = "VantrelEntryPoint"};
const fixtures::PeSpec kGop = {.Seed = 13, .Export = "GopEntryPoint"};

// The order and the ids that make a ROM of sound images fail in firmware are warned of, and
// the ROM is packed all the same.
TEST_F(IgdRomTest, WarnsOfAnOrderRepeatsAndIdsThatCannotWork) {
  // Q and the misnamed file export the same name but have different seeds, so they are two images
  // with one mark. That keeps the warning of a second Quorvel apart from the one of the same image
  // twice.
  const std::string Q = Write("Quorvel.efi", fixtures::MakePe(kQuorvel));
  const std::string V = Write("Vantrel.efi", fixtures::MakePe(kVantrel));
  const std::string G = Write("gop.efi", fixtures::MakePe(kGop));
  // Named as the other driver: only the image's own mark counts.
  const std::string Misnamed =
      Write("Vantrel-copy.efi", fixtures::MakePe({.Seed = 14, .Export = "QuorvelEntryPoint"}));
  const std::string Warning = "igd-rom: warning: ";
  const std::string Order = ": firmware starts the images in this order, so a graphics output "
                            "driver would find no OpRegion or no VBT protocol yet; pack Quorvel, "
                            "Vantrel, then the graphics output driver";
  // The image numbers in the warnings are positions in Images, from 0. Vantrel ahead of Quorvel
  // brings no warning as long as both come before the graphics driver. With the GOP driver first,
  // both others come too late, yet a single warning is expected, and it names Quorvel, the first
  // of them.
  struct Case {
    const char *Name;
    std::vector<std::string> Images;
    const char *Vendor;
    std::vector<std::string> Warnings;
  } Cases[] = {
      {"the working order", {Q, V, G}, "8086", {}},
      {"Vantrel first", {V, Q, G}, "8086", {}},
      {"no graphics output driver",
       {Q, V},
       "8086",
       {Warning + "every image is Quorvel or Vantrel, so the ROM holds no graphics output driver "
                  "and firmware shows no picture on the IGD: pack the GOP driver last"}},
      {"the GOP driver first",
       {G, Q, V},
       "8086",
       {Warning + G + " (image 0) comes before Quorvel, " + Q + " (image 1)" + Order}},
      {"Quorvel after the GOP driver",
       {V, G, Q},
       "8086",
       {Warning + G + " (image 1) comes before Quorvel, " + Q + " (image 2)" + Order}},
      {"the same image twice",
       {Q, V, V, G},
       "8086",
       {Warning + V + " (image 2) is the same image as " + V +
        " (image 1): firmware would start it twice"}},
      {"two Quorvels",
       {Q, V, Misnamed, G},
       "8086",
       {Warning + Misnamed + " (image 2) is a second Quorvel after " + Q +
        " (image 0): firmware would start both"}},
      {"another vendor",
       {Q, V, G},
       "1af4",
       {Warning + "vendor 0x1af4 is not Intel's 0x8086: firmware that matches a ROM's ids "
                  "against its device would not run this ROM for an Intel IGD"}},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    std::vector<std::string> Args = {"pack", "--vendor", One.Vendor,     "--device",
                                     "3e92", "-o",       Path("igd.rom")};
    Args.insert(Args.end(), One.Images.begin(), One.Images.end());
    Outcome Packed = IgdRom(Args);
    EXPECT_EQ(Packed.Status, 0);
    // The whole of standard error is compared, so a warning too many fails just as a missing one
    // does, and a case with an empty list demands silence.
    std::string Expected;
    for (const std::string &Line : One.Warnings) {
      Expected += Line + "\n";
    }
    EXPECT_EQ(Packed.Err, Expected);
    EXPECT_TRUE(Exists("igd.rom"));
  }
}

TEST_F(IgdRomTest, ListNamesTheProjectsDriversByTheirMarks) {
  ASSERT_EQ(
      IgdRom({"pack", "--device", "3e92", "-o", Path("igd.rom"),
              Write("a.efi", fixtures::MakePe(kQuorvel)),
              Write("b.efi", fixtures::MakePe(kVantrel)), Write("c.efi", fixtures::MakePe(kGop))})
          .Status,
      0);
  Outcome Listed = IgdRom({"list", Path("igd.rom")});
  EXPECT_EQ(Listed.Status, 0);
  EXPECT_TRUE(Contains(Listed.Out, "pe=sound signed=no last=no driver=Quorvel\n")) << Listed.Out;
  EXPECT_TRUE(Contains(Listed.Out, "pe=sound signed=no last=no driver=Vantrel\n")) << Listed.Out;
  // An image without a known mark gets no driver= part: the newline right after last=yes proves
  // that nothing follows.
  EXPECT_TRUE(Contains(Listed.Out, "pe=sound signed=no last=yes\n")) << Listed.Out;
}

// An image cut off by the end of the ROM is no image firmware could load: extract gives it only
// when told to.
TEST_F(IgdRomTest, ExtractRefusesATruncatedImageUnlessForced) {
  // The PE file has 0xA00 bytes; with the 0x40 bytes ahead of it that makes 0xA40, padded to
  // 0xC00.
  const Bytes Driver = fixtures::MakePe({.CodeSize = 0x800});
  ASSERT_EQ(
      IgdRom({"pack", "--device", "1", "-o", Path("full.rom"), Write("a.efi", Driver)}).Status, 0);
  Bytes Rom = Read("full.rom");
  // Cuts off the 0x1C0 bytes of padding and the last 0x240 bytes of the PE file, while the headers
  // still claim a length of 0xC00.
  Rom.resize(Rom.size() - 0x400);
  const std::string Cut = Write("cut.rom", Rom);

  Outcome Refused = IgdRom({"extract", "-o", Path("x.efi"), Cut, "0"});
  EXPECT_EQ(Refused.Status, 1);
  EXPECT_EQ(Refused.Err, "igd-rom: image 0 of " + Cut +
                             " has faults: image length 0xc00 runs past the end of the ROM; "
                             "--force writes what there is\n");
  EXPECT_FALSE(Exists("x.efi"));

  Outcome Forced = IgdRom({"extract", "--force", "-o", Path("x.efi"), Cut, "0"});
  EXPECT_EQ(Forced.Status, 0);
  EXPECT_EQ(Forced.Err, "igd-rom: warning: image 0 of " + Cut +
                            " has faults: image length 0xc00 runs past the end of the ROM; "
                            "writing what there is\n");
  // The cut ROM has 0x800 bytes, and all but the first 0x40 belong to the driver, so its first
  // 0x7C0 bytes are written.
  EXPECT_EQ(Read("x.efi"), Bytes(Driver.begin(), Driver.begin() + (Rom.size() - 0x40)));
}

// "-" for standard input and output: a ROM packed to a pipe, listed and unpacked from one.
TEST_F(IgdRomTest, StandardInputAndOutput) {
  const Bytes Driver = fixtures::MakePe(kGop);
  // The first "-" is the value of -o, the second the image to read. The input is built from a
  // range because a PE file holds zero bytes, which would end a C string.
  ToolRun Packed = RunTool(IGD_ROM_EXE, {"pack", "--device", "3e92", "-o", "-", "-"},
                           std::string(Driver.begin(), Driver.end()));
  ASSERT_EQ(Packed.ExitStatus, 0) << Packed.Err;
  // Standard output carries the ROM itself, so the summary goes to standard error; otherwise it
  // would mix with the ROM's bytes and spoil the list below.
  EXPECT_EQ(Packed.Err, "standard output: 1536 bytes, 1 image\n");
  Outcome Listed = IgdRom({"list", "-"}, Packed.Out);
  EXPECT_EQ(Listed.Status, 0);
  EXPECT_EQ(Listed.Out.substr(0, Listed.Out.find('\n')), "standard input: 1536 bytes, 1 image");
  Outcome Extracted = IgdRom({"extract", "-o", "-", "-", "0"}, Packed.Out);
  EXPECT_EQ(Extracted.Status, 0);
  EXPECT_EQ(Extracted.Err,
            "standard output: image 0, " + std::to_string(Driver.size()) + " bytes\n");
  EXPECT_EQ(Extracted.Out, std::string(Driver.begin(), Driver.end()));
}

} // namespace
