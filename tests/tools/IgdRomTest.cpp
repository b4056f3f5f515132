// The option ROM tool: the layout of what it packs, read back here byte by byte from the
// published record offsets (not through the tool's own records) and through its listing, its
// refusals of bad input, and its listing of damaged ROMs.
#include "igd-rom/IgdRom.h"
#include "PeFixture.h"
#include "ScratchDirectory.h"
#include "pe/PeImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>

namespace {

using Bytes = std::vector<uint8_t>;

struct Outcome {
  int Status;
  std::string Out;
  std::string Err;
};

Outcome IgdRom(const std::vector<std::string> &Args) {
  std::ostringstream Out;
  std::ostringstream Err;
  int Status = rom::RunIgdRom(Args, Out, Err);
  return {Status, Out.str(), Err.str()};
}

class IgdRomTest : public ScratchDirectoryTest {};

uint16_t U16(const Bytes &Rom, size_t Offset) {
  return static_cast<uint16_t>(Rom.at(Offset) | Rom.at(Offset + 1) << 8);
}

uint32_t U32(const Bytes &Rom, size_t Offset) {
  return uint32_t{U16(Rom, Offset)} | uint32_t{U16(Rom, Offset + 2)} << 16;
}

void Put16(Bytes &Rom, size_t Offset, uint16_t Value) {
  Rom.at(Offset) = static_cast<uint8_t>(Value);
  Rom.at(Offset + 1) = static_cast<uint8_t>(Value >> 8);
}

// Three drivers of different sizes, one of them a runtime driver.
const std::vector<fixtures::PeSpec> kThreeDrivers = {
    {.CodeSize = 0x100, .Seed = 1},
    {.Subsystem = 12, .CodeSize = 0x1234, .Seed = 2},
    {.CodeSize = 0x3C0, .Seed = 3}, // headers + code + ROM header land exactly on 512 bytes
};

TEST_F(IgdRomTest, PackedLayoutReadsBackFieldByField) {
  std::vector<Bytes> Images;
  std::vector<std::string> Args = {"pack", "--device", "3e92", "-o", Path("drivers.rom")};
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
    EXPECT_GE(PeOffset, 0x1A);
    EXPECT_GE(PcirOffset, 0x1A);
    EXPECT_EQ(PcirOffset % 4, 0) << "PCI requires the data structure on a 4-byte boundary";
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
    EXPECT_EQ(Rom[Pcir + 0x15], Index + 1 == Images.size() ? 0x80 : 0x00);

    // The image is the PE file padded to the next 512 bytes, no more.
    size_t Needed = PeOffset + Pe.size();
    size_t Padded = (Needed + 511) / 512 * 512;
    EXPECT_EQ(size_t{ImageLength} * 512, Padded);
    EXPECT_EQ(InitializationSize, ImageLength);
    EXPECT_TRUE(std::equal(Pe.begin(), Pe.end(), Rom.begin() + Offset + PeOffset));
    EXPECT_TRUE(std::all_of(Rom.begin() + Offset + Needed, Rom.begin() + Offset + Padded,
                            [](uint8_t Byte) { return Byte == 0; }));
    Offset += Padded;
  }
  EXPECT_EQ(Offset, Rom.size());
}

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
  std::regex Line(R"(image (\d+): offset=(0x[0-9a-f]+) length=(0x[0-9a-f]+) vendor=0x1af4 )"
                  R"(device=0x0010 class=0x030000 type=3\(efi\) subsystem=(\d+)\([a-z-]+\) )"
                  R"(machine=0x8664 compression=0 pe=sound signed=no last=(yes|no))");
  std::vector<std::smatch> Matches;
  std::istringstream Lines(Listed.Out);
  std::vector<std::string> Text;
  for (std::string One; std::getline(Lines, One);) {
    Text.push_back(One);
  }
  Bytes Rom = Read("drivers.rom");
  size_t Offset = 0;
  size_t Seen = 0;
  for (const std::string &One : Text) {
    std::smatch Match;
    if (!std::regex_match(One, Match, Line)) {
      continue;
    }
    SCOPED_TRACE(One);
    size_t Index = std::stoul(Match[1]);
    EXPECT_EQ(Index, Seen);
    EXPECT_EQ(std::stoul(Match[2], nullptr, 16), Offset);
    EXPECT_EQ(std::stoul(Match[3], nullptr, 16), size_t{U16(Rom, Offset + 0x2)} * 512);
    EXPECT_EQ(std::stoul(Match[4]), kThreeDrivers[Index].Subsystem);
    EXPECT_EQ(Match[5], Index + 1 == kThreeDrivers.size() ? "yes" : "no");
    Offset += std::stoul(Match[3], nullptr, 16);
    Seen++;
  }
  EXPECT_EQ(Seen, kThreeDrivers.size()) << Listed.Out;
  EXPECT_NE(Listed.Out.find("ROM is sound"), std::string::npos);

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
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a PE32+ image: no MZ header"},
      {"empty", Bytes{}, "not a PE32+ image"},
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
    EXPECT_FALSE(Exists("out.rom"));
  }
}

TEST_F(IgdRomTest, RomOfAtMostSixteenMebibytes) {
  // Header 0x200 bytes, ROM header 0x40: a code section this large fills 16 MiB exactly.
  constexpr uint32_t kFits = 16 * 1024 * 1024 - 0x200 - 0x200;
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

TEST_F(IgdRomTest, CommandLineErrors) {
  std::string Driver = Write("driver.efi", fixtures::MakePe({}));
  struct Case {
    std::vector<std::string> Args;
    int Status;
    const char *Message;
  } Cases[] = {
      {{}, 2, "usage: igd-rom"},
      {{"unpack", Driver}, 2, "unknown command unpack"},
      {{"pack", "-o", Path("a.rom"), Driver}, 2, "pack needs --device"},
      {{"pack", "--device", "3e92", Driver}, 2, "pack needs --device, -o"},
      {{"pack", "--device", "3e92", "-o", Path("a.rom")}, 2, "at least one image"},
      {{"pack", "--device", "xyz", "-o", Path("a.rom"), Driver}, 2, "hexadecimal"},
      {{"pack", "--device", "12345", "-o", Path("a.rom"), Driver}, 2, "hexadecimal"},
      {{"pack", "--device", "1", "--vendor", "", "-o", Path("a.rom"), Driver}, 2, "hexadecimal"},
      {{"pack", "--device", "1", "--compress", "-o", Path("a.rom"), Driver},
       2,
       "unknown option --compress"},
      {{"pack", "--device"}, 2, "--device needs a value"},
      {{"pack", "--device", "1", "-o", Path("a.rom"), Path("missing.efi")}, 1, "cannot open"},
      {{"pack", "--device", "1", "-o", Path("no/such/dir.rom"), Driver}, 1, "cannot write"},
      {{"list"}, 2, "list takes one ROM"},
      {{"list", Path("missing.rom")}, 1, "cannot open"},
      {{"extract", Path("a.rom"), "0"}, 2, "extract needs -o"},
      {{"extract", "-o", Path("x.efi"), Driver, "first"}, 2, "decimal"},
  };
  for (const Case &One : Cases) {
    std::string Joined;
    for (const std::string &Arg : One.Args) {
      Joined += Arg + " ";
    }
    SCOPED_TRACE(Joined);
    Outcome Result = IgdRom(One.Args);
    EXPECT_EQ(Result.Status, One.Status);
    EXPECT_NE(Result.Err.find(One.Message), std::string::npos) << Result.Err;
  }
  Outcome Help = IgdRom({"--help"});
  EXPECT_EQ(Help.Status, 0);
  EXPECT_NE(Help.Out.find("igd-rom pack --device ID"), std::string::npos);
}

// A good two-image ROM, damaged in one place per case; the listing names the fault.
TEST_F(IgdRomTest, ListingFindsTheFaultsOfADamagedRom) {
  ASSERT_EQ(IgdRom({"pack", "--device", "3e92", "-o", Path("good.rom"),
                    Write("a.efi", fixtures::MakePe({.Seed = 1})),
                    Write("b.efi", fixtures::MakePe({.Seed = 2}))})
                .Status,
            0);
  const Bytes Good = Read("good.rom");
  const size_t Second = size_t{U16(Good, 0x02)} * 512;
  const size_t SecondPcir = Second + U16(Good, Second + 0x18);
  const size_t SecondPe = Second + U16(Good, Second + 0x16);
  struct Case {
    const char *Name;
    std::function<void(Bytes &)> Damage;
    const char *Problem;
  } Cases[] = {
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
    EXPECT_EQ(Listed.Status, 1);
    EXPECT_NE(Listed.Out.find(One.Problem), std::string::npos) << Listed.Out;
    EXPECT_NE(Listed.Out.find("ROM has faults"), std::string::npos);
  }
}

// ROMs users are given often start with a legacy VGA BIOS image; it is listed, not checked.
TEST_F(IgdRomTest, ListsALegacyImageAheadOfTheEfiOnes) {
  ASSERT_EQ(IgdRom({"pack", "--device", "3e92", "-o", Path("efi.rom"),
                    Write("a.efi", fixtures::MakePe({}))})
                .Status,
            0);
  Bytes Rom(1024, 0);
  Rom[0] = 0x55;
  Rom[1] = 0xAA;
  Rom[2] = 2; // 2 x 512 bytes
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

} // namespace
