// SPDX-License-Identifier: BSD-2-Clause
// igd-rom's commands on option ROMs and bare images, as users bring them: Debian's iPXE ROMs (a
// legacy image beside an x64 EFI one) and SeaBIOS's VGA BIOSes (legacy only), ROMs igd-rom made,
// ROMs built here with images for other processors and images stored with the UEFI standard's
// compression, decoded byte for byte and with their signatures intact.
#include "EfiEncoder.h"
#include "FirmwareBuilder.h"
#include "HostileBuilders.h"
#include "ImageSets.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "ToolRun.h"
#include "bytes/LittleEndianFields.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace build;

// Runs the igd-rom executable as a user would, so the tests judge it by exit status, standard
// output, standard error and the files it leaves, not by calling its functions.
ToolRun IgdRom(const std::vector<std::string> &Args) {
  return RunTool(IGD_ROM_EXE, Args);
}

// Passing an error code to the directory iterator makes a missing directory an empty range instead
// of an exception, so a caller gets an empty list and can skip its test when the package is not
// installed.
std::vector<std::string> Existing(const std::string &Directory, const std::string &Prefix,
                                  const std::string &Suffix) {
  std::vector<std::string> Paths;
  std::error_code Error;
  for (const auto &Entry : std::filesystem::directory_iterator(Directory, Error)) {
    const std::string Name = Entry.path().filename().string();
    if (Name.starts_with(Prefix) && Name.ends_with(Suffix)) {
      Paths.push_back(Entry.path().string());
    }
  }
  // Directory order is unspecified; sorting makes runs and their failure traces come in one order.
  std::sort(Paths.begin(), Paths.end());
  return Paths;
}

// One image of a ROM built here: legacy code, or an EFI image stored as given.
struct RomPart {
  // The tables fill this struct by position, so the order of the fields matters: {Stream, 3, 1} is
  // an EFI image with compression type 1, and {GopImage(1)} alone is an uncompressed x64 EFI image
  // by the defaults below.
  Bytes Stored;              // the PE image, or its compressed stream
  uint8_t CodeType = 3;      // 0 legacy, 3 EFI
  uint16_t Compression = 0;  // 1: the UEFI standard's compression
  // Separate from the machine in the PE header inside Stored. A part for another processor has to
  // set both, as in {GopImage(2, 0xAA64), 3, 0, 0xAA64}, or the two headers disagree.
  uint16_t Machine = 0x8664; // as the ROM header states it
  uint16_t Device = 0x3e92;
};

// Both length fields of an image count in this unit, and each image starts on a multiple of it.
constexpr size_t kUnit = 512;
// The PCI data structure written here is 0x1C bytes long, so it ends at 0x38, before the stored
// bytes begin at kImage.
constexpr size_t kPcir = 0x1C;
// Where the stored bytes start inside each image. The EFI header repeats this offset, so the copy
// and the header field have to use the same constant.
constexpr size_t kImage = 0x40;

// The images one after another, each with its expansion ROM header and PCI data structure, in
// 512-byte units, the last one flagged as such.
Bytes Rom(const std::vector<RomPart> &Parts) {
  // No parts give an empty file.
  Bytes Out;
  for (size_t Index = 0; Index < Parts.size(); Index++) {
    const RomPart &Part = Parts[Index];
    // Starts out all zero, so every header field that is not set below reads as 0, among them the
    // EFI fields of a legacy image.
    Bytes Image(kImage + Part.Stored.size(), 0);
    std::copy(Part.Stored.begin(), Part.Stored.end(), Image.begin() + kImage);
    // Rounds up to whole units with zero padding. A legacy part of 0x300 bytes takes 0x40 + 0x300
    // = 832 bytes, (832 + 511) / 512 = 2 units, so 1024 bytes. The padding cannot be told from the
    // stored bytes by the headers, which is why a raw extract can be longer than the stream put
    // in.
    Image.resize((Image.size() + kUnit - 1) / kUnit * kUnit, 0);
    // The field has 16 bits: an image has to stay below 65536 units, that is 32 MiB, or the count
    // wraps.
    const auto Units = static_cast<uint16_t>(Image.size() / kUnit);
    bytes::Put<uint16_t>(Image, 0x00, 0xAA55);
    bytes::Put<uint16_t>(Image, 0x02, Units);
    // These fields exist only in the header of an EFI image. For other code types they stay zero,
    // and the reader has to go by the code type in the PCI data structure.
    if (Part.CodeType == 3) {
      bytes::Put<uint32_t>(Image, 0x04, 0x0EF1);
      bytes::Put<uint16_t>(Image, 0x08, 11);
      bytes::Put<uint16_t>(Image, 0x0A, Part.Machine);
      bytes::Put<uint16_t>(Image, 0x0C, Part.Compression);
      // Tells a reader where the stored image begins; it has to match the destination of the copy
      // above.
      bytes::Put<uint16_t>(Image, 0x16, kImage);
    }
    // The pointer from the ROM header to the PCI data structure. A value of 0 here is how the ISA
    // VGA BIOSes further down show that they have none.
    bytes::Put<uint16_t>(Image, 0x18, kPcir);
    // The bytes "PCIR" as a little-endian number: 0x50 'P' comes first in the file.
    bytes::Put<uint32_t>(Image, kPcir, 0x52494350);
    // The vendor is the same for every part; only the device can be varied, which is what the note
    // about differing ids needs.
    bytes::Put<uint16_t>(Image, kPcir + 0x04, 0x8086);
    bytes::Put<uint16_t>(Image, kPcir + 0x06, Part.Device);
    bytes::Put<uint16_t>(Image, kPcir + 0x0A, 0x1C);
    Image[kPcir + 0x0C] = 3;
    Image[kPcir + 0x0F] = 0x03; // base class: display controller
    // The same length as at offset 0x02. The two are written from one variable so that they cannot
    // disagree.
    bytes::Put<uint16_t>(Image, kPcir + 0x10, Units);
    Image[kPcir + 0x14] = Part.CodeType;
    // Only the final image carries the last-image flag. With two parts, index 0 gets 0 and index 1
    // gets 0x80. A reader stops at the flag, so anything appended behind it counts as data after
    // the last image.
    Image[kPcir + 0x15] = Index + 1 == Parts.size() ? 0x80 : 0;
    Out.insert(Out.end(), Image.begin(), Image.end());
  }
  return Out;
}

// A part with code type 0. Put first in a ROM, it moves the EFI image to index 1, so a test can
// tell ROM indexes from a count of EFI images alone.
RomPart Legacy() {
  return {Bytes(0x300, 0xCB), 0};
}

// A driver image with the text by which Intel's GOP driver is known.
Bytes GopImage(uint8_t Seed, uint16_t Machine = 0x8664) {
  // Asks for a body large enough to hold the text written at 0x300 below. The finished image is
  // 0x600 bytes, the size that the expected lines name.
  Bytes Image = DriverImage(Seed, 0x400, Machine);
  const std::string Text = "Intel(R) GOP Driver";
  for (size_t Index = 0; Index < Text.size(); Index++) {
    // The text goes in as UTF-16 little-endian, each ASCII character followed by a zero byte. Its
    // 19 characters take 38 bytes, 0x300 to 0x325. This is what scan reports as
    // gop=intel-gop-text, so a DriverImage without it shows gop=none.
    Image[0x300 + 2 * Index] = static_cast<uint8_t>(Text[Index]);
    Image[0x300 + 2 * Index + 1] = 0;
  }
  return Image;
}

// Lower-case hexadecimal without leading zeros, as the tool prints sizes: 1536 gives 0x600. The
// longest result, 0x and 16 digits, fits the buffer with its terminator.
std::string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%llx", static_cast<unsigned long long>(Value));
  return Text;
}

// Counts matches that overlap too, because each search starts one character after the last match:
// "aa" occurs twice in "aaa". The tests use it where the number of problem lines is the point,
// which Contains cannot show.
size_t Occurrences(const std::string &Text, const std::string &Part) {
  size_t Count = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    Count++;
  }
  return Count;
}

// Adds nothing to the scratch directory fixture; it gives these tests their suite name and the
// helpers Path, Write, Read and Exists.
class RomInput : public ScratchDirectoryTest {};

// Debian's iPXE ROMs: a legacy PXE image first, then the x64 EFI driver, which scan lists and
// extract-gop takes as objdump reads it.
TEST_F(RomInput, IpxeRomsListTheirLegacyAndX64Images) {
  const std::vector<std::string> Roms = Existing("/usr/lib/ipxe/qemu", "efi-", ".rom");
  if (Roms.empty()) {
    // A missing package is a skip and not a failure, since these ROMs are not built here.
    GTEST_SKIP() << "no /usr/lib/ipxe/qemu/efi-*.rom (Debian's ipxe-qemu package)";
  }
  for (const std::string &Rom : Roms) {
    // Names the ROM in every failure inside the loop, which otherwise would not say which file it
    // was about.
    SCOPED_TRACE(Rom);
    ToolRun Scan = IgdRom({"scan", Rom});
    ASSERT_EQ(Scan.ExitStatus, 0) << Scan.Err;
    EXPECT_EQ(FirstLine(Scan.Out), Rom + ": taken for a PCI expansion ROM of 2 images");
    EXPECT_TRUE(Contains(Scan.Out, "\nrom-image 0: type=0(legacy) offset=0x0 "));
    // The expected text runs over a line end on purpose: it pins that the reason closes the line
    // of image 0 and that image 1 follows directly.
    EXPECT_TRUE(Contains(Scan.Out, ": not EFI code, so OVMF does not start it\nrom-image 1: "
                                   "type=3(efi) "));
    EXPECT_TRUE(Contains(Scan.Out, " machine=0x8664(x64) subsystem=11(boot-service-driver) "
                                   "path=rom-image#1 gop="))
        << Scan.Out;
    EXPECT_TRUE(Contains(Scan.Out, Rom + ": 2 ROM images, 1 EFI (1 x64 boot-service); "));
    // Needs no --rom-image, because the ROM has a single x64 boot-service image and so leaves no
    // choice to make.
    ToolRun Taken = IgdRom({"extract-gop", "-o", Path("ipxe.efi"), Rom});
    ASSERT_EQ(Taken.ExitStatus, 0) << Taken.Err;
    EXPECT_TRUE(Contains(Taken.Out, "GOP driver from " + Rom + ": rom-image 1 size=")) << Taken.Out;
    // objdump reads the extracted file independently of igd-rom. Its verdict is taken from the
    // format it prints.
    ToolRun Oracle = RunTool("/usr/bin/objdump", {"-f", Path("ipxe.efi")});
    EXPECT_TRUE(Contains(Oracle.Out, "file format pei-x86-64")) << Oracle.Out << Oracle.Err;
    // Takes the same image by its index. Both routes have to yield the same bytes, so the
    // automatic choice neither picks another image nor changes it.
    ASSERT_EQ(IgdRom({"extract", "-o", Path("listed.efi"), Rom, "1"}).ExitStatus, 0);
    EXPECT_TRUE(Read("ipxe.efi") == Read("listed.efi"));
  }
}

// scan --json on a ROM: the same record as the text, read back with nlohmann's parser.
TEST_F(RomInput, ScanJsonOfAnIpxeRom) {
  const char *Rom = "/usr/lib/ipxe/qemu/efi-virtio.rom";
  if (!std::filesystem::exists(Rom)) {
    GTEST_SKIP() << "no " << Rom << " (Debian's ipxe-qemu package)";
  }
  ToolRun Json = IgdRom({"scan", "--json", Rom});
  ASSERT_EQ(Json.ExitStatus, 0) << Json.Err;
  // The last argument turns parse exceptions off: bad JSON gives a discarded value, which is no
  // object, so the next assertion fails and prints the output.
  const nlohmann::json Record = nlohmann::json::parse(Json.Out, nullptr, false);
  ASSERT_TRUE(Record.is_object()) << Json.Out;
  // value() returns its second argument when the key is missing. Each default in this test differs
  // from the expected value, so a missing key fails the check instead of passing it.
  EXPECT_EQ(Record.value("taken_for", ""), "a PCI expansion ROM of 2 images");
  // Asserted before the elements are used: indexing a const JSON array past its end is undefined.
  ASSERT_EQ(Record.at("rom_images").size(), 2u);
  EXPECT_EQ(Record.at("rom_images")[0].value("code_type_name", ""), "legacy");
  EXPECT_EQ(Record.at("rom_images")[1].value("code_type_name", ""), "efi");
  EXPECT_EQ(Record.at("rom_images")[1].value("vendor", 0), 0x1af4);
  // One entry for two ROM images: this list holds the EFI images only, and rom_image ties an entry
  // back to its place in rom_images.
  ASSERT_EQ(Record.at("images").size(), 1u);
  const nlohmann::json &Image = Record.at("images")[0];
  EXPECT_EQ(Image.value("rom_image", 0), 1);
  EXPECT_EQ(Image.value("machine_name", ""), "x64");
  EXPECT_EQ(Image.value("subsystem", 0), 11);
  EXPECT_EQ(Image.value("path", ""), "rom-image#1");
  // The default is true because false is expected here; a default of false would hide a missing
  // key.
  EXPECT_FALSE(Image.value("compressed", true));
  EXPECT_EQ(Record.at("problems").size(), 0u);
}

// SeaBIOS's VGA BIOSes hold legacy code only, PCI or ISA: list says OVMF starts nothing from
// them, and the commands that want a GOP driver say why there is none.
TEST_F(RomInput, VgaBiosesAreLegacyOnly) {
  const std::vector<std::string> Roms = Existing("/usr/share/seabios", "vgabios-", ".bin");
  if (Roms.empty()) {
    GTEST_SKIP() << "no /usr/share/seabios/vgabios-*.bin (Debian's seabios package)";
  }
  for (const std::string &Rom : Roms) {
    SCOPED_TRACE(Rom);
    // The ISA VGA BIOS (and ramfb's) has no PCI data structure: its header's pointer to one is 0.
    const Bytes Header = ReadFileBytes(Rom);
    // The two-byte pointer at 0x18 ends at 0x1A, so a shorter file would be read past its end by
    // the next line.
    ASSERT_GE(Header.size(), 0x1Au);
    const bool Pci = bytes::Get<uint16_t>(Header, 0x18) != 0;
    ToolRun List = IgdRom({"list", Rom});
    // A PCI ROM of legacy code is a sound ROM for list, with a note. Without a PCI data structure
    // list has a problem to report and exits with 1.
    EXPECT_EQ(List.ExitStatus, Pci ? 0 : 1) << List.Out;
    EXPECT_TRUE(Contains(List.Out, Pci ? "\nnote: every image is legacy (BIOS) or other non-EFI "
                                         "code: OVMF starts no image from it"
                                       : "problem: at 0x0: no PCIR signature"))
        << List.Out;
    // The whole rest of the error line for either kind of ROM. It is compared for equality below,
    // so a change in the tool's wording has to be made here too, and no other line may appear on
    // standard error.
    const std::string Why =
        Pci ? "a PCI expansion ROM of 1 image, holds no EFI image: every image in it is legacy "
              "(BIOS) or other non-EFI code, and OVMF starts no image from it: a GOP driver for "
              "OVMF is an EFI image (from the board's firmware, or a card's ROM with an EFI "
              "image)\n"
            : "an option ROM with no PCI data structure (legacy ISA code), holds no EFI image: "
              "its header has no PCI data structure: it is ISA code for a legacy BIOS, and OVMF "
              "starts no image from it; a GOP driver for OVMF is an EFI image\n";
    // Three commands that need an EFI image, each in its own way, have to refuse with the same
    // line. pack is given no other drivers, so the file named by --gop-from is what it stops at.
    for (const std::vector<std::string> &Args : std::vector<std::vector<std::string>>{
             {"scan", Rom},
             {"extract-gop", "-o", Path("gop.efi"), Rom},
             {"pack", "--device", "3e92", "-o", Path("igd.rom"), "--gop-from", Rom}}) {
      ToolRun Run = IgdRom(Args);
      EXPECT_EQ(Run.ExitStatus, 1) << Joined(Args);
      EXPECT_EQ(Run.Err, "igd-rom: " + Rom + ", taken for " + Why);
    }
    // A refused command must leave no output behind. The loop uses the same names for every ROM,
    // so a file left by an earlier one would be seen here as well.
    EXPECT_FALSE(Exists("gop.efi"));
    EXPECT_FALSE(Exists("igd.rom"));
  }
}

// A ROM igd-rom made, with the project's drivers and a GOP driver: --gop-from takes the GOP
// driver back out byte for byte, and a second ROM made from it is the same ROM.
TEST_F(RomInput, PackGopFromARomIgdRomMade) {
  const std::string Gop = Write("gop.efi", GopImage(7));
  // The order of the arguments is the order in the ROM: Quorvel is image 0, Vantrel image 1 and
  // the GOP driver image 2, the index expected below.
  ToolRun First =
      IgdRom({"pack", "--device", "3e92", "-o", Path("igd.rom"), QUORVEL_EFI, VANTREL_EFI, Gop});
  ASSERT_EQ(First.ExitStatus, 0) << First.Err;
  ToolRun Again = IgdRom({"pack", "--device", "3e92", "-o", Path("again.rom"), QUORVEL_EFI,
                          VANTREL_EFI, "--gop-from", Path("igd.rom")});
  ASSERT_EQ(Again.ExitStatus, 0) << Again.Err;
  // Nothing on standard error: with Quorvel and Vantrel packed before the GOP driver, none of the
  // warnings in kPackCases applies.
  EXPECT_EQ(Again.Err, "");
  EXPECT_EQ(FirstLine(Again.Out), Path("igd.rom") + ": taken for a PCI expansion ROM of 3 images");
  EXPECT_TRUE(Contains(Again.Out, "GOP driver from " + Path("igd.rom") +
                                      ": rom-image 2 size=0x600 machine=x64 "
                                      "subsystem=boot-service-driver path=rom-image#2\n"))
      << Again.Out;
  // Holds only if the driver comes out unchanged and pack writes nothing that varies between runs
  // or depends on where the driver came from.
  EXPECT_TRUE(Read("again.rom") == Read("igd.rom"));
  ToolRun Scan = IgdRom({"scan", Path("igd.rom")});
  EXPECT_TRUE(Contains(Scan.Out, " driver=Quorvel section=pe32 ")) << Scan.Out;
  // The signal comes from the text that GopImage writes. The project's own drivers are in the ROM
  // too, yet the summary checked next counts a single candidate.
  EXPECT_TRUE(Contains(Scan.Out, " gop=intel-gop-text candidate\n")) << Scan.Out;
  EXPECT_TRUE(Contains(Scan.Out, "; 1 GOP candidate\n")) << Scan.Out;
}

// Images stored with the UEFI standard's compression, in either variant: list checks what they
// decode to, extract gives the image byte for byte (--raw the stream as stored), scan and
// extract-gop read the decoded image, and pack --gop-from writes it uncompressed.
TEST_F(RomInput, CompressedImagesDecodeByteForByte) {
  // Encoded once in each variant below. The expected output is the same for both, since list names
  // the compression type but not the variant.
  const Bytes Pe = GopImage(9);
  for (auto Variant : {decompress::EfiVariant::Efi11, decompress::EfiVariant::Tiano}) {
    SCOPED_TRACE(Variant == decompress::EfiVariant::Efi11 ? "EFI 1.1" : "Tiano");
    const Bytes Stream = efi_test::EncodeEfi(Pe, Variant);
    // Makes sure that the stored form really is smaller, so that the compressed and the decoded
    // size in the listing cannot be mistaken for each other.
    ASSERT_LT(Stream.size(), Pe.size());
    const std::string File = Write("compressed.rom", Rom({{Stream, 3, 1}}));
    ToolRun List = IgdRom({"list", File});
    EXPECT_EQ(List.ExitStatus, 0) << List.Out;
    // The compressed size is the length of the stream itself, without the zero padding that Rom
    // adds up to the next 512-byte unit; the decoded size is that of the PE image.
    EXPECT_TRUE(Contains(List.Out, " compression=1 compressed=" + Hex(Stream.size()) +
                                       " decoded=0x600 pe=sound signed=no last=yes\n"))
        << List.Out;
    ASSERT_EQ(IgdRom({"extract", "-o", Path("decoded.efi"), File, "0"}).ExitStatus, 0);
    EXPECT_TRUE(Read("decoded.efi") == Pe);
    ASSERT_EQ(IgdRom({"extract", "--raw", "-o", Path("raw.bin"), File, "0"}).ExitStatus, 0);
    const Bytes Raw = Read("raw.bin");
    // Needed before the comparison: std::equal takes only the start of Raw and would read past its
    // end if it were shorter than the stream. Raw may be longer, because the stored image includes
    // its padding, so only the front is compared.
    ASSERT_GE(Raw.size(), Stream.size());
    EXPECT_TRUE(std::equal(Stream.begin(), Stream.end(), Raw.begin()));
    ToolRun Scan = IgdRom({"scan", File});
    // scan gives the decoded size and the machine from the decoded PE header, which it can only
    // know after decoding.
    EXPECT_TRUE(Contains(Scan.Out, " size=0x600 compressed machine=0x8664(x64) ")) << Scan.Out;
    ASSERT_EQ(IgdRom({"extract-gop", "-o", Path("gop.efi"), File}).ExitStatus, 0);
    EXPECT_TRUE(Read("gop.efi") == Pe);
    // pack writes what it takes from a compressed image uncompressed.
    ToolRun Pack = IgdRom({"pack", "--device", "3e92", "-o", Path("igd.rom"), QUORVEL_EFI,
                           VANTREL_EFI, "--gop-from", File});
    ASSERT_EQ(Pack.ExitStatus, 0) << Pack.Err;
    ToolRun Packed = IgdRom({"list", Path("igd.rom")});
    EXPECT_TRUE(Contains(Packed.Out, " compression=0 pe=sound signed=no last=yes\n")) << Packed.Out;
    // Index 2 is the GOP driver, after Quorvel and Vantrel. Reading it back proves that the image
    // went from compressed to uncompressed storage without a changed byte.
    ASSERT_EQ(IgdRom({"extract", "-o", Path("back.efi"), Path("igd.rom"), "2"}).ExitStatus, 0);
    EXPECT_TRUE(Read("back.efi") == Pe);
  }
}

// A damaged stream is named with the decoder's reason, and extract refuses it but --raw.
TEST_F(RomInput, CompressedImageThatDoesNotDecode) {
  Bytes Stream = efi_test::EncodeEfi(GopImage(9), decompress::EfiVariant::Efi11);
  bytes::Put<uint32_t>(Stream, 0, 0x10000); // a compressed size past the stream's end
  const std::string File = Write("bad.rom", Rom({{Stream, 3, 1}}));
  ToolRun List = IgdRom({"list", File});
  EXPECT_EQ(List.ExitStatus, 1);
  // The expected text stops before the number of bytes at hand, which depends on how well the
  // encoder does and on the padding.
  EXPECT_TRUE(Contains(List.Out, "  problem: compressed (type 1) and does not decode: the "
                                 "header's compressed size of 65536 bytes goes past the "))
      << List.Out;
  ToolRun Extract = IgdRom({"extract", "-o", Path("x.efi"), File, "0"});
  EXPECT_EQ(Extract.ExitStatus, 1);
  EXPECT_TRUE(Contains(Extract.Err, "igd-rom: image 0 of " + File +
                                        " is compressed (type 1) and does not decode: the "
                                        "header's compressed size of 65536 bytes goes past the "))
      << Extract.Err;
  EXPECT_TRUE(Contains(Extract.Err, "; --raw writes its bytes as stored\n"));
  // The stored bytes can be written whatever the decoder says of them, so the same command
  // succeeds with --raw.
  EXPECT_EQ(IgdRom({"extract", "--raw", "-o", Path("x.efi"), File, "0"}).ExitStatus, 0);
  ToolRun Scan = IgdRom({"scan", File});
  // Unlike a ROM with a readable EFI image beside a problem, this one has nothing left for scan to
  // show, so scan exits with 1 and gives the decoder's reason.
  EXPECT_EQ(Scan.ExitStatus, 1);
  EXPECT_TRUE(Contains(Scan.Err, "holds no EFI image: its EFI image cannot be read: compressed "
                                 "(type 1) and does not decode"))
      << Scan.Err;
}

// Every decoding attempt is charged what its header promises against one budget for the whole
// ROM, so a ROM of many images that each promise much cannot keep the decoder busy.
TEST_F(RomInput, CompressedImagesShareOneDecodingBudget) {
  Bytes Stream = efi_test::EncodeEfi(GopImage(9), decompress::EfiVariant::Efi11);
  // 150 MiB is 157286400 bytes. One attempt fits in the budget of 268435456 bytes but two do not,
  // and an image whose first attempt fails is tried in the other variant as well.
  bytes::Put<uint32_t>(Stream, 4, 150u << 20); // decodes to far less than it promises
  const std::string File = Write("greedy.rom", Rom({{Stream, 3, 1}, {Stream, 3, 1}}));
  ToolRun List = IgdRom({"list", File});
  EXPECT_EQ(List.ExitStatus, 1);
  const std::string Refusal = "  problem: compressed (type 1) to 157286400 bytes, more than the ";
  // One attempt has been charged by now: 268435456 - 157286400 = 111149056, too little for a
  // second one. That the line of image 1 follows shows that the shortage already stops image 0 at
  // its second attempt.
  EXPECT_TRUE(Contains(List.Out, Refusal + "111149056 left of the 268435456 bytes that igd-rom "
                                           "decodes of one ROM: it is not decoded\nimage 1: "))
      << List.Out;
  EXPECT_TRUE(Contains(List.Out, "image 1: ")) << List.Out;
  // Image 1 is refused as well, so the budget is not renewed for each image of the ROM.
  EXPECT_EQ(Occurrences(List.Out, Refusal), 2u) << List.Out;
}

// A hostile ROM of images that each decode to 8 MiB of no PE image, in both variants: the first
// 16 spend the budget and are named for what they decode to, the rest are not decoded, and scan
// answers with one line.
TEST_F(RomInput, HostileRomOfImagesEachDecodingToEightMebibytes) {
  // Room for 20 images of 0x2200 bytes, 17 units each. Each costs 8 MiB in either variant, so 16
  // MiB in all, and 256 MiB pays for 16 of them.
  const Bytes Hostile = hostile::CompressedRomImages(20 * 0x2200, 8u << 20);
  const std::string File = Write("hostile.rom", Hostile);
  ToolRun List = IgdRom({"list", File});
  EXPECT_EQ(List.ExitStatus, 1);
  // Checks that the builder filled the size with exactly 20 images; the counts of 16 and 4 below
  // rest on that.
  EXPECT_TRUE(
      List.Out.starts_with(File + ": " + std::to_string(Hostile.size()) + " bytes, 20 images\n"))
      << List.Out;
  EXPECT_EQ(Occurrences(List.Out, "  problem: compressed (type 1) and does not decode: it "
                                  "decodes to no PE image\n"),
            16u)
      << List.Out;
  // The 16 images before these used up the budget exactly, hence the 0 left. The last four are
  // refused by the size in their header, before any decoding.
  EXPECT_EQ(Occurrences(List.Out, "  problem: compressed (type 1) to 8388608 bytes, more than "
                                  "the 0 left of the 268435456 bytes that igd-rom decodes of one "
                                  "ROM: it is not decoded\n"),
            4u)
      << List.Out;
  ToolRun Scan = IgdRom({"scan", File});
  EXPECT_EQ(Scan.ExitStatus, 1);
  // Compared whole: however many images fail, scan gives one reason, that of an image that was
  // decoded and not of one refused for the budget.
  EXPECT_EQ(Scan.Err, "igd-rom: " + File +
                          ", taken for a PCI expansion ROM of 20 images, holds no EFI image: its "
                          "EFI image cannot be read: compressed (type 1) and does not decode: it "
                          "decodes to no PE image\n");
}

// extract on an image that holds no PE image it can write: one line that says why.
TEST_F(RomInput, ExtractSaysWhyAnImageGivesNoPeImage) {
  const struct {
    const char *Name;
    Bytes Rom;
    // May hold %s where the message names the file, because the path is known only after the ROM
    // has been written.
    std::string Line; // after "igd-rom: image 0"
  } Cases[] = {
      {"legacy", Rom({Legacy(), {DriverImage(1)}}), " holds no EFI image: it is legacy code\n"},
      {"compressed some other way", Rom({{DriverImage(1), 3, 2}}),
       " of %s is compressed (type 2, not the UEFI standard's 1): its PE header and signature are "
       "not checked; --raw writes its bytes as stored\n"},
  };
  for (const auto &One : Cases) {
    SCOPED_TRACE(One.Name);
    const std::string File = Write("one.rom", One.Rom);
    std::string Line = One.Line;
    // Only a line with the placeholder is changed; the message for legacy code names no file and
    // stays as it is.
    if (size_t At = Line.find("%s"); At != std::string::npos) {
      Line.replace(At, 2, File);
    }
    ToolRun Extract = IgdRom({"extract", "-o", Path("x.efi"), File, "0"});
    EXPECT_EQ(Extract.ExitStatus, 1);
    EXPECT_EQ(Extract.Err, "igd-rom: image 0" + Line);
    // The refusal has to come before the output file is created, or be followed by its removal.
    EXPECT_FALSE(Exists("x.efi"));
  }
}

// The first line of scan says what the file was taken for.
TEST_F(RomInput, ScanSaysWhatItTookTheFileFor) {
  const struct {
    const char *Name;
    Bytes File;
    // Only the start of what scan says: the check is for a prefix, so the table can leave out
    // details that follow, such as counts.
    std::string TakenFor;
  } Cases[] = {
      {"volume", Volume({DriverFile(TestGuid(1), GopImage(1), "G")}), "a firmware file"},
      {"capsule", Capsule(Volume({DriverFile(TestGuid(1), GopImage(1), "G")})),
       "a firmware file (capsule 3B6686BD-0D76-4030-B70E-B5519E2FC5A0)"},
      {"flash dump",
       FlashDump(Bytes(0x1000, 0xFF), Volume({DriverFile(TestGuid(1), GopImage(1), "G")})),
       "a firmware file (Intel flash descriptor, bios-region 0x2000-0x2fff)"},
      {"ROM", Rom({Legacy(), {GopImage(1)}}), "a PCI expansion ROM of 2 images"},
      {"PE32 image", GopImage(1), "a PE32 image"},
  };
  for (const auto &One : Cases) {
    SCOPED_TRACE(One.Name);
    const std::string File = Write("file.bin", One.File);
    ToolRun Scan = IgdRom({"scan", File});
    EXPECT_EQ(Scan.ExitStatus, 0) << Scan.Err;
    EXPECT_TRUE(FirstLine(Scan.Out).starts_with(File + ": taken for " + One.TakenFor)) << Scan.Out;
  }
}

// scan and list name an image for another processor wherever they meet one, with what would
// work instead.
TEST_F(RomInput, ScanNamesImagesForOtherMachines) {
  const struct {
    const char *Name;
    Bytes File;
    // Some rows span a line end, which also pins that the note stands directly after the image it
    // is about.
    std::string Lines;
  } Cases[] = {
      {"bare ia32 image", GopImage(1, 0x14C),
       " path=image gop=intel-gop-text candidate\nnote: image: this image is for ia32; QEMU's "
       "x86-64 OVMF needs an x64 one\n"},
      {"ROM of an aarch64 image", Rom({Legacy(), {GopImage(2, 0xAA64), 3, 0, 0xAA64}}),
       "note: rom-image 1: this image is for aarch64; QEMU's x86-64 OVMF needs an x64 one\n"},
      {"ROM of an image for a machine without a name",
       Rom({{DriverImage(3, 0x100, 0x1234), 3, 0, 0x1234}}),
       "note: rom-image 0: this image is for machine 0x1234; QEMU's x86-64 OVMF needs an x64 "
       "one\n"},
  };
  for (const auto &One : Cases) {
    SCOPED_TRACE(One.Name);
    ToolRun Scan = IgdRom({"scan", Write("file.bin", One.File)});
    // For scan an image for another processor is worth a note but no failure, while list below
    // treats it as a problem of the ROM and exits with 1.
    EXPECT_EQ(Scan.ExitStatus, 0) << Scan.Err;
    EXPECT_TRUE(Contains(Scan.Out, One.Lines)) << Scan.Out;
    // The image is still counted as EFI, but not among those that x86-64 OVMF could start.
    EXPECT_TRUE(Contains(Scan.Out, " (0 x64 boot-service); ")) << Scan.Out;
  }
  ToolRun List = IgdRom({"list", Write("arm.rom", Rom({{GopImage(2, 0xAA64), 3, 0, 0xAA64}}))});
  EXPECT_EQ(List.ExitStatus, 1);
  EXPECT_TRUE(Contains(List.Out, "  problem: PE machine 0xaa64 is not x86-64 (0x8664): this image "
                                 "is for aarch64; QEMU's x86-64 OVMF needs an x64 one\n"))
      << List.Out;
}

// A signed image stored compressed: its signature signs the decoded image, which list checks
// and sbverify still lists after extract.
TEST_F(RomInput, CompressedSignedImageKeepsItsSignature) {
  const std::string Sbsign = SBSIGN;
  const std::string Sbverify = SBVERIFY;
  const std::string OpenSsl = OPENSSL;
  // CMake leaves a path that ends in NOTFOUND when it does not find a program, so the suffix tells
  // whether each of the three tools is there.
  if (Sbsign.ends_with("NOTFOUND") || Sbverify.ends_with("NOTFOUND") ||
      OpenSsl.ends_with("NOTFOUND")) {
    GTEST_SKIP() << "sbsign, sbverify or openssl is missing (scripts/install-deps installs them)";
  }
  // A throwaway self-signed key, made anew for the test. It is written without a passphrase, as
  // sbsign could not ask for one here.
  ToolRun Key =
      RunTool(OpenSsl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=rom key", "-keyout", Path("rom.key"), "-out", Path("rom.crt")});
  ASSERT_EQ(Key.ExitStatus, 0) << Key.Err;
  ToolRun Signed = RunTool(Sbsign, {"--key", Path("rom.key"), "--cert", Path("rom.crt"), "--output",
                                    Path("signed.efi"), Write("plain.efi", GopImage(5))});
  ASSERT_EQ(Signed.ExitStatus, 0) << Signed.Err;
  // Read after signing, so the signature is part of the bytes that are compressed and later
  // compared.
  const Bytes Pe = Read("signed.efi");
  const std::string File =
      Write("signed.rom", Rom({{efi_test::EncodeEfi(Pe, decompress::EfiVariant::Efi11), 3, 1}}));
  // The certificate is the one the image was signed with. With it list can say verified, which
  // takes a digest over the decoded image and not over the stored stream.
  ToolRun List = IgdRom({"list", "--cert", Path("rom.crt"), File});
  EXPECT_EQ(List.ExitStatus, 0) << List.Out;
  EXPECT_TRUE(Contains(List.Out, " pe=sound signed=yes(verified) last=yes\n")) << List.Out;
  ASSERT_EQ(IgdRom({"extract", "-o", Path("back.efi"), File, "0"}).ExitStatus, 0);
  EXPECT_TRUE(Read("back.efi") == Pe);
  // sbverify judges the extracted file independently of igd-rom, so the test does not rest on the
  // tool's own view of signatures.
  ToolRun Oracle = RunTool(Sbverify, {"--cert", Path("rom.crt"), Path("back.efi")});
  EXPECT_EQ(Oracle.ExitStatus, 0) << Oracle.Out << Oracle.Err;
  // Both streams are searched, so it does not matter on which one sbverify prints its verdict.
  EXPECT_TRUE(Contains(Oracle.Out + Oracle.Err, "Signature verification OK"))
      << Oracle.Out << Oracle.Err;
}

// Which image extract-gop takes from a ROM or a bare image, or why it takes none.
struct RomChoiceCase {
  const char *Name;
  // A function and not the bytes, so that an image is built, or a driver file read, only when its
  // case runs and not while the table is set up at program start.
  std::function<Bytes()> Make;
  // Put after the input file on the command line.
  std::vector<std::string> Options;
  // Also decides whether gop.efi has to exist afterwards: with 0 it must, with anything else it
  // must not.
  int Status;
  std::string Says; // in the report, the warning or the refusal
};

const RomChoiceCase kRomChoices[] = {
    {"CardRomWithOneEfiImage",
     [] {
       return Rom({Legacy(), {GopImage(1)}});
     },
     {},
     0,
     ": rom-image 1 size=0x600 machine=x64 subsystem=boot-service-driver path=rom-image#1\n"},
    {"TwoOtherX64Images",
     [] {
       // Different seeds give images with different bytes, so neither can be preferred and the
       // user has to choose. The message lists both indexes.
       return Rom({{GopImage(1)}, {GopImage(2)}});
     },
     {},
     1,
     "no GOP driver taken: 2 x64 boot-service images in it are neither Quorvel nor Vantrel; "
     "choose one with --rom-image from:\n  rom-image 0 size=0x600 machine=x64 "
     "subsystem=boot-service-driver path=rom-image#0\n  rom-image 1 size=0x600"},
    {"CopiesWithTheSameBytesCountAsOne",
     [] {
       // The same seed gives the same bytes, so the choice makes no difference and the first index
       // is reported.
       return Rom({{GopImage(1)}, {GopImage(1)}});
     },
     {},
     0,
     ": rom-image 0 size=0x600 "},
    {"TwoChosenByIndex",
     [] {
       // The same ROM that is refused above without an option; naming an index settles it.
       return Rom({{GopImage(1)}, {GopImage(2)}});
     },
     {"--rom-image", "1"},
     0,
     "GOP driver from "},
    {"Ia32Only",
     [] {
       // 0x14C is given twice, once for the PE header and once for the ROM header, so the refusal
       // is about the machine and not about two headers that disagree.
       return Rom({{GopImage(1, 0x14C), 3, 0, 0x14C}});
     },
     {},
     1,
     "no GOP driver taken: no image in it can be the GOP driver: rom-image 0 is an image for "
     "ia32 (boot-service-driver), not an x64 boot-service driver: this GOP driver is for ia32; "
     "QEMU's x86-64 OVMF needs an x64 one\n"},
    {"LegacyChosenByIndex",
     [] {
       // An index counts every image of the ROM, legacy ones included, so 0 is the legacy code and
       // the EFI image is offered as 1.
       return Rom({Legacy(), {GopImage(1)}});
     },
     {"--rom-image", "0"},
     1,
     "no GOP driver taken: rom-image 0 is legacy (BIOS) code, not an EFI image; choose one with "
     "--rom-image from:\n  rom-image 1 "},
    {"NoSuchIndex",
     [] {
       // The valid indexes are 0 and 1; the message gives the count so that the user sees the
       // range.
       return Rom({Legacy(), {GopImage(1)}});
     },
     {"--rom-image", "7"},
     1,
     "has no rom-image 7 (it has 2 images)"},
    {"GuidOnARom",
     [] { return Rom({{GopImage(1)}}); },
     {"--gop-guid", "7755CA7B-CA8F-43C5-889B-E1F59A93D575"},
     1,
     ", whose images have no file GUIDs: choose its GOP driver with --rom-image INDEX"},
    {"IndexOnAFirmwareFile",
     [] { return Volume({DriverFile(TestGuid(1), GopImage(1), "G")}); },
     {"--rom-image", "0"},
     1,
     "igd-rom: --rom-image chooses an image of a ROM, and "},
    {"OneImageWithoutSignals",
     [] { return Rom({{DriverImage(3)}}); },
     {},
     0,
     "igd-rom: warning: rom-image 0 shows none of the GOP signals (gop=none): taken as asked, "
     "but it may not be a GOP driver\n"},
    {"BareIa32Image",
     [] { return GopImage(4, 0x14C); },
     {},
     1,
     "the image is an image for ia32 (boot-service-driver), not an x64 boot-service driver: this "
     "GOP driver is for ia32; QEMU's x86-64 OVMF needs an x64 one"},
    {"BareX64Image",
     [] { return GopImage(4); },
     {},
     0,
     ": taken for a PE32 image\nGOP driver from "},
    {"BareTeImage",
     [] {
       // The least that is needed to be taken for a TE image: the signature VZ, the machine at
       // offset 2 and the subsystem at offset 5. Machine and subsystem are those of an acceptable
       // driver, which leaves the format as the only ground for refusal.
       Bytes Te(0x200, 0);
       Te[0] = 'V';
       Te[1] = 'Z';
       bytes::Put<uint16_t>(Te, 2, 0x8664);
       Te[5] = 11;
       return Te;
     },
     {},
     1,
     "no GOP driver taken: no image in it can be the GOP driver: the image is a TE image, which "
     "a ROM cannot hold\n"},
    {"OnlyQuorvelChosen",
     [] { return Rom({{ReadFileBytes(QUORVEL_EFI)}}); },
     {"--rom-image", "0"},
     1,
     "no GOP driver taken: rom-image 0 is Quorvel, not a GOP driver; it holds no other x64 "
     "boot-service image to choose\n"},
};

// Joins the scratch directory with the parameter interface, since TestWithParam would bring a
// second test base class.
class RomChoices : public ScratchDirectoryTest,
                   public testing::WithParamInterface<RomChoiceCase> {};

TEST_P(RomChoices, TakeTheOneGopImageOrSayWhyNot) {
  const RomChoiceCase &Case = GetParam();
  // The input is written while the argument list is built, so the file exists before the tool
  // starts.
  std::vector<std::string> Args = {"extract-gop", "-o", Path("gop.efi"),
                                   Write("file.bin", Case.Make())};
  Args.insert(Args.end(), Case.Options.begin(), Case.Options.end());
  ToolRun Run = IgdRom(Args);
  EXPECT_EQ(Run.ExitStatus, Case.Status) << Run.Out << Run.Err;
  // The streams are joined because the expected text is in the report for a success and among the
  // errors for a refusal or a warning.
  EXPECT_TRUE(Contains(Run.Out + Run.Err, Case.Says)) << Run.Out << Run.Err;
  // Checked in both directions: a success has to write the driver, and a refusal must not leave a
  // file.
  EXPECT_EQ(Exists("gop.efi"), Case.Status == 0);
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Roms, RomChoices, testing::ValuesIn(kRomChoices),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// What list notes on ROMs that read well but will not do what their maker meant.
struct RomNoteCase {
  const char *Name;
  std::function<Bytes()> Make;
  // From the word note: to the line end; the test puts a line break in front, so the note has to
  // start a line of its own.
  std::string Note;
};

const RomNoteCase kRomNotes[] = {
    {"LegacyOnly", [] { return Rom({Legacy()}); },
     "note: every image is legacy (BIOS) or other non-EFI code: OVMF starts no image from it; a "
     "GOP driver for OVMF is an EFI image\n"},
    {"PaddingAfterTheLastImage",
     [] {
       // This ROM is 0x600 bytes long, three units, which is where the note says that the padding
       // starts. The 0x800 added bytes are the 2048 it counts.
       Bytes Out = Rom({{DriverImage(1)}});
       Out.resize(Out.size() + 0x800, 0xFF);
       return Out;
     },
     "note: 2048 bytes after the last image, from 0x600: padding (all 0xff) that firmware does "
     "not read\n"},
    {"DataAfterTheLastImage",
     [] {
       // A complete ROM of its own, 0x600 bytes long. The image before it already has the
       // last-image flag, so its 1536 bytes are never reached as an image and count as plain data.
       Bytes Out = Rom({{DriverImage(1)}});
       Bytes More = Rom({{DriverImage(2)}});
       Out.insert(Out.end(), More.begin(), More.end());
       return Out;
     },
     "note: 1536 bytes after the last image, from 0x600: data that firmware does not read\n"},
    {"IdsThatDiffer",
     [] {
       // Only the device is changed, so both images are sound by themselves and the note can come
       // only from comparing them.
       RomPart Other{DriverImage(2)};
       Other.Device = 0x1234;
       return Rom({{DriverImage(1)}, Other});
     },
     "note: image 1 names vendor 0x8086 device 0x1234, image 0 vendor 0x8086 device 0x3e92: "
     "firmware may pass over an image whose ids are not its device's\n"},
};

class RomNotes : public ScratchDirectoryTest, public testing::WithParamInterface<RomNoteCase> {};

TEST_P(RomNotes, AreListedAndLeaveTheRomSound) {
  ToolRun List = IgdRom({"list", Write("notes.rom", GetParam().Make())});
  // A note must not change the exit status, and the last check asks for the line that calls the
  // ROM sound.
  EXPECT_EQ(List.ExitStatus, 0) << List.Out;
  EXPECT_TRUE(Contains(List.Out, "\n" + GetParam().Note)) << List.Out;
  EXPECT_TRUE(Contains(List.Out, "\nROM is sound\n")) << List.Out;
}

INSTANTIATE_TEST_SUITE_P(Roms, RomNotes, testing::ValuesIn(kRomNotes),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Stands outside the fixture because the functions in the table below are no members of it and
// cannot call its Write. They get the directory as an argument instead.
std::string WriteTo(const std::string &Directory, const std::string &Name, const Bytes &Content) {
  const std::string File = Directory + "/" + Name;
  // The stream is a temporary and closes at the end of the statement, so the content is on disk
  // before the path is returned and handed to the tool.
  std::ofstream(File, std::ios::binary)
      .write(reinterpret_cast<const char *>(Content.data()),
             static_cast<std::streamsize>(Content.size()));
  return File;
}

// What pack says when a file is not the image it wants, when -o would overwrite an input, and
// when the ROM lacks Quorvel or Vantrel.
struct PackCase {
  const char *Name;
  // Writes whatever files the case needs into the scratch directory and returns the image
  // arguments in the order in which pack is to get them.
  std::function<std::vector<std::string>(const std::string &Directory)> Images;
  // 1 for an input that pack refuses, 2 for a command line that would destroy an input, 0 when the
  // ROM is written in spite of a warning.
  int Status;
  std::string Says;
};

const PackCase kPackCases[] = {
    {"RomAsAnImage",
     [](const std::string &Dir) {
       return std::vector<std::string>{WriteTo(Dir, "card.rom", Rom({Legacy(), {GopImage(1)}}))};
     },
     1,
     "card.rom: a PCI expansion ROM, not a UEFI driver image: igd-rom extract takes an image out "
     "of it, and pack --gop-from takes its GOP driver\n"},
    {"FirmwareFileAsAnImage",
     [](const std::string &Dir) {
       return std::vector<std::string>{
           WriteTo(Dir, "bios.bin", Volume({DriverFile(TestGuid(1), GopImage(1), "G")}))};
     },
     1,
     "bios.bin: a firmware file (1 firmware volume), not a UEFI driver image: pack --gop-from "
     "takes its GOP driver out of it, and igd-rom scan lists its images\n"},
    {"OutputIsAnInput",
     [](const std::string &Dir) {
       // The name matters: the test always passes out.rom in the same directory to -o, so this
       // input and the output are one file.
       return std::vector<std::string>{QUORVEL_EFI, WriteTo(Dir, "out.rom", GopImage(1))};
     },
     2, "is the input "},
    {"OutputIsAnInputThroughALink",
     [](const std::string &Dir) {
       // Here out.rom is a link to gop.efi and the input is given by its own name. The two paths
       // differ as text, so pack has to find out that both lead to the same file.
       std::filesystem::create_symlink(WriteTo(Dir, "gop.efi", GopImage(1)), Dir + "/out.rom");
       return std::vector<std::string>{QUORVEL_EFI, Dir + "/gop.efi"};
     },
     2, ": pack would overwrite it; write the ROM to another file\n"},
    {"NoVantrel",
     [](const std::string &Dir) {
       // A ROM without one of the project's drivers is still written, since a user may want just
       // that; the warning says what the GOP driver will miss.
       return std::vector<std::string>{QUORVEL_EFI, WriteTo(Dir, "gop.efi", GopImage(1))};
     },
     0,
     "igd-rom: warning: the ROM holds no Vantrel, so a GOP driver in it finds no VBT protocol: "
     "pack Vantrel.efi before the GOP driver\n"},
    {"NoQuorvel",
     [](const std::string &Dir) {
       return std::vector<std::string>{VANTREL_EFI, WriteTo(Dir, "gop.efi", GopImage(1))};
     },
     0,
     "igd-rom: warning: the ROM holds no Quorvel, so a GOP driver in it finds no OpRegion and no "
     "stolen memory set up: pack Quorvel.efi first\n"},
    {"GopBeforeVantrel",
     [](const std::string &Dir) {
       // All three drivers are present, so this warning is about their order alone: the GOP driver
       // is image 1 and Vantrel image 2.
       return std::vector<std::string>{QUORVEL_EFI, WriteTo(Dir, "gop.efi", GopImage(1)),
                                       VANTREL_EFI};
     },
     0, "gop.efi (image 1) comes before Vantrel, "},
};

class PackCases : public ScratchDirectoryTest, public testing::WithParamInterface<PackCase> {};

TEST_P(PackCases, SayWhatToDo) {
  std::vector<std::string> Args = {"pack", "--device", "3e92", "-o", Path("out.rom")};
  // The files are made here, before the tool runs, and their order on the command line is the
  // order of the images in the ROM.
  for (const std::string &Image : GetParam().Images(Directory())) {
    Args.push_back(Image);
  }
  ToolRun Run = IgdRom(Args);
  EXPECT_EQ(Run.ExitStatus, GetParam().Status) << Run.Err;
  // Warnings and refusals both go to standard error, so one check serves cases that succeed and
  // cases that fail.
  EXPECT_TRUE(Contains(Run.Err, GetParam().Says)) << Run.Err;
}

INSTANTIATE_TEST_SUITE_P(Pack, PackCases, testing::ValuesIn(kPackCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
