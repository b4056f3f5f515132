// SPDX-License-Identifier: BSD-2-Clause
#include "FirmwareBuilder.h"

#include "PeFixture.h"
#include "bytes/LittleEndianFields.h"
#include "rom/RomLayout.h"

#include <algorithm>
#include <cstring>

namespace build {
namespace {

using bytes::Put;

// Builds firmware images from the inside out: a function takes the finished bytes of the inner
// layer and returns them behind its own header, with sizes and checksums worked out. An image
// becomes a section, Concat lines sections up, File and Volume wrap those, and a capsule or flash
// dump can go around the volume. Calls share nothing but constant GUIDs, so a test can damage a
// result without touching the next one.
constexpr uint64_t kBlockSize = 0x1000;
// 56 fixed bytes, one 8-byte block map entry and the 8 zero bytes that end the map. As a multiple
// of 8, it lets the first file follow without padding.
constexpr uint64_t kVolumeHeaderLength = 0x48;

void Append(Bytes &Out, const Bytes &More) {
  Out.insert(Out.end(), More.begin(), More.end());
}

void AppendGuid(Bytes &Out, const Guid &Name) {
  Out.insert(Out.end(), Name.Bytes.begin(), Name.Bytes.end());
}

void AlignTo(Bytes &Out, size_t Alignment, uint8_t Fill) {
  Out.resize(bytes::AlignUp(Out.size(), Alignment), Fill);
}

// Puts a zero byte after each character, which is right for ASCII only. The terminator is always
// there: "1.0" gives 8 bytes and an empty text gives 2.
Bytes Utf16(const std::string &Text) {
  Bytes Out;
  for (char Character : Text) {
    Out.push_back(static_cast<uint8_t>(Character));
    Out.push_back(0);
  }
  Out.insert(Out.end(), {0, 0});
  return Out;
}

} // namespace

// These are set during static initialization, so an initializer in another source file must not
// build a volume: kFfs2 may still be unset there.
const Guid kLzmaSection = *Guid::Parse("EE4E5898-3914-4259-9D6E-DC7BD79403CF");
const Guid kLzmaX86Section = *Guid::Parse("D42AE6BD-1352-4BFB-909A-CA72A6EAE889");
const Guid kBrotliSection = *Guid::Parse("3D532050-5CDA-4FD0-879E-0F7F630D5AFB");
const Guid kTianoSection = *Guid::Parse("A31280AD-481E-41B6-95E8-127F4C984779");
const Guid kFfs2 = *Guid::Parse("8C8CE578-8A3D-4F1C-9935-896185C32DD3");
const Guid kFfs3 = *Guid::Parse("5473C07A-3DCB-4DCA-BD6F-1E9689E7349A");

// The 24-bit size counts the header, and 0xFFFFFF in it announces the 8-byte header. A body of
// 0xFFFFFB bytes is therefore the first to need the large form.
Bytes Section(uint8_t Type, const Bytes &Body, bool Large) {
  Large = Large || Body.size() + 4 >= 0xFFFFFF;
  Bytes Out(Large ? 8 : 4);
  uint64_t Size = Out.size() + Body.size();
  // Writes four bytes although the size has three; the type must come after it, over the fourth. A
  // 16-byte body of type 0x15 starts 14 00 00 15.
  Put<uint32_t>(Out, 0, Large ? 0xFFFFFFu : static_cast<uint32_t>(Size));
  Out[3] = Type;
  if (Large) {
    Put<uint32_t>(Out, 4, static_cast<uint32_t>(Size));
  }
  Append(Out, Body);
  return Out;
}

Bytes UiSection(const std::string &Name) {
  return Section(kSectionUi, Utf16(Name));
}

Bytes VersionSection(const std::string &Version) {
  Bytes Body = {0, 0};
  Append(Body, Utf16(Version));
  return Section(kSectionVersion, Body);
}

Bytes GuidDefined(const Guid &Definition, const Bytes &Data, uint16_t Attributes) {
  Bytes Body;
  AppendGuid(Body, Definition);
  Body.resize(20);
  // The data offset counts from the section's start: 4 bytes of section header and the 20 bytes
  // here make 0x18.
  Put<uint16_t>(Body, 16, 0x18);
  Put<uint16_t>(Body, 18, Attributes);
  Append(Body, Data);
  return Section(kSectionGuidDefined, Body);
}

Bytes Compressed(uint8_t Type, uint32_t Uncompressed, const Bytes &Stream) {
  Bytes Body(5);
  Put<uint32_t>(Body, 0, Uncompressed);
  Body[4] = Type;
  Append(Body, Stream);
  return Section(kSectionCompression, Body);
}

Bytes Concat(const std::vector<Bytes> &Sections) {
  Bytes Out;
  for (const Bytes &One : Sections) {
    // Pads before a section, not after the last, so the file size ends with the last section's own
    // bytes. A 34-byte section is followed by 2 zero bytes.
    AlignTo(Out, 4, 0);
    Append(Out, One);
  }
  return Out;
}

Bytes FileHeader(const Guid &Name, uint64_t DataSize, const FileOptions &Options) {
  Bytes Out;
  AppendGuid(Out, Name);
  Out.resize(Options.Large ? 32 : 24);
  uint64_t Size = Out.size() + DataSize;
  Out[0x12] = Options.Type;
  Out[0x13] = static_cast<uint8_t>((Options.Large ? 0x01 : 0) | (Options.DataChecksum ? 0x40 : 0));
  Put<uint32_t>(Out, 0x14, Options.Large ? 0 : static_cast<uint32_t>(Size));
  if (Options.Large) {
    Put<uint64_t>(Out, 0x18, Size);
  }
  // The header checksum counts the data checksum and the State byte as 0.
  Out[0x10] = static_cast<uint8_t>(0x100 - bytes::Sum8(Out));
  Out[0x11] = 0xAA;
  Out[0x17] = Options.ErasedOnes ? static_cast<uint8_t>(~Options.State) : Options.State;
  return Out;
}

Bytes File(const Guid &Name, const Bytes &Sections, const FileOptions &Options) {
  Bytes Out = FileHeader(Name, Sections.size(), Options);
  if (Options.DataChecksum) {
    Out[0x11] = static_cast<uint8_t>(0x100 - bytes::Sum8(Sections));
  }
  Append(Out, Sections);
  return Out;
}

Bytes VolumeHeader(uint64_t Size, const VolumeOptions &Options) {
  Bytes Out(kVolumeHeaderLength, 0);
  std::copy(Options.FileSystem.Bytes.begin(), Options.FileSystem.Bytes.end(), Out.begin() + 0x10);
  Put<uint64_t>(Out, 0x20, Size);
  Put<uint32_t>(Out, 0x28, 0x4856465F);
  Put<uint32_t>(Out, 0x2C, 0x0004FEFF & (Options.ErasedOnes ? ~0u : ~0x800u));
  Put<uint16_t>(Out, 0x30, kVolumeHeaderLength);
  Out[0x37] = 2;
  // Whole blocks of 4 KiB where the size allows, else one block of the whole volume.
  bool Blocks = Size % kBlockSize == 0;
  Put<uint32_t>(Out, 0x38, static_cast<uint32_t>(Blocks ? Size / kBlockSize : 1));
  Put<uint32_t>(Out, 0x3C, static_cast<uint32_t>(Blocks ? kBlockSize : Size));
  SetVolumeChecksum(Out, 0);
  return Out;
}

Bytes Volume(const std::vector<Bytes> &Files, const VolumeOptions &Options) {
  const uint8_t Erased = Options.ErasedOnes ? 0xFF : 0x00;
  Bytes Out(kVolumeHeaderLength, 0);
  for (const Bytes &One : Files) {
    AlignTo(Out, 8, Erased);
    Append(Out, One);
  }
  uint64_t Size = Options.Size != 0 ? Options.Size : bytes::AlignUp(Out.size(), kBlockSize);
  Out.resize(Size, Erased);
  Bytes Header = VolumeHeader(Size, Options);
  std::copy(Header.begin(), Header.end(), Out.begin());
  return Out;
}

void SetVolumeChecksum(Bytes &File, size_t Offset) {
  Put<uint16_t>(File, Offset + 0x32, 0);
  uint16_t Sum = 0;
  for (uint64_t Word = 0; Word < kVolumeHeaderLength; Word += 2) {
    Sum = static_cast<uint16_t>(Sum + bytes::Get<uint16_t>(File, Offset + Word));
  }
  Put<uint16_t>(File, Offset + 0x32, static_cast<uint16_t>(0x10000 - Sum));
}

Bytes DriverImage(uint8_t Seed, uint32_t CodeSize, uint16_t Machine) {
  fixtures::PeSpec Spec;
  Spec.Seed = Seed;
  Spec.CodeSize = CodeSize;
  Spec.Machine = Machine;
  return fixtures::MakePe(Spec);
}

Bytes DriverFile(const Guid &Name, const Bytes &Image, const std::string &UiName,
                 const FileOptions &Options) {
  return File(Name,
              Concat({Section(kSectionPe32, Image), UiSection(UiName), VersionSection("1.0")}),
              Options);
}

Bytes Capsule(const Bytes &Body, const Guid *CapsuleGuid) {
  static const Guid kEfiCapsule = *Guid::Parse("3B6686BD-0D76-4030-B70E-B5519E2FC5A0");
  Bytes Out;
  AppendGuid(Out, CapsuleGuid != nullptr ? *CapsuleGuid : kEfiCapsule);
  Out.resize(0x20);
  Put<uint32_t>(Out, 0x10, 0x20); // a header longer than its 28 bytes, as capsules may have
  Put<uint32_t>(Out, 0x14, 0x00050000);
  // Out holds only the header here, so the sum is header plus body; after the Append it would
  // count Body twice.
  Put<uint32_t>(Out, 0x18, static_cast<uint32_t>(Out.size() + Body.size()));
  Append(Out, Body);
  return Out;
}

Bytes FmpCapsule(const Bytes &Image, uint32_t Version, uint16_t Repeats) {
  static const Guid kFmp = *Guid::Parse("6DCBD5ED-E82D-4C44-BDA1-7194199AD92A");
  // Version 2 adds 8 bytes to the payload header of version 1, and version 3 adds 8 more.
  uint64_t HeaderSize = Version >= 3 ? 0x30 : Version == 2 ? 0x28 : 0x20;
  // The FMP header with no embedded driver and the payload's offset, which counts from it.
  Bytes Body(8 + 8 * uint64_t{Repeats});
  Put<uint32_t>(Body, 0, 1);
  Put<uint16_t>(Body, 6, Repeats);
  // Body does not grow in this loop, so all entries give the same offset, just past the list: 16
  // for one entry, 32 for three.
  for (uint16_t Item = 0; Item < Repeats; Item++) {
    Put<uint64_t>(Body, 8 + 8 * uint64_t{Item}, Body.size());
  }
  Bytes Item(HeaderSize);
  Put<uint32_t>(Item, 0, Version);
  const Guid Type = TestGuid(0xF0); // UpdateImageTypeId
  std::copy(Type.Bytes.begin(), Type.Bytes.end(), Item.begin() + 4);
  Put<uint32_t>(Item, 0x18, static_cast<uint32_t>(Image.size()));
  Append(Body, Item);
  Append(Body, Image);
  return Capsule(Body, &kFmp);
}

Bytes AptioCapsule(const Bytes &Image) {
  static const Guid kAptio = *Guid::Parse("14EEBB90-890A-43DB-AED1-5D3C4588A418");
  constexpr uint16_t kImageOffset = 0x400;
  Bytes Out = Capsule(Bytes(kImageOffset - 0x20, 0), &kAptio);
  Put<uint16_t>(Out, 0x1C, kImageOffset);
  Append(Out, Image);
  // Capsule counted only the 0x400 bytes before the image, so the size is set again.
  Put<uint32_t>(Out, 0x18, static_cast<uint32_t>(Out.size()));
  return Out;
}

Bytes FlashDump(const Bytes &MeVolume, const Bytes &Bios) {
  constexpr uint64_t kMeBase = 0x1000;
  // Regions are counted in 4 KiB units, so each is rounded up: an ME volume of 0x1800 bytes takes
  // 0x2000 and puts the BIOS at 0x3000.
  const uint64_t BiosBase = kMeBase + (MeVolume.size() + 0xFFF) / 0x1000 * 0x1000;
  const uint64_t Size = BiosBase + (Bios.size() + 0xFFF) / 0x1000 * 0x1000;
  Bytes Out(Size, 0xFF);
  Put<uint32_t>(Out, 0x10, 0x0FF0A55A);
  // FLMAP0: component section at 0x30, region section at 0x40.
  Put<uint32_t>(Out, 0x14, 0x00040003);
  // FLMAP1: three masters at 0x60, PCH straps at 0x100.
  Put<uint32_t>(Out, 0x18, 0x10100306);
  Put<uint32_t>(Out, 0x30, 6u << 17); // FLCOMP: a 17 MHz read clock, as in version 2
  auto Region = [&](unsigned Index, uint64_t Base, uint64_t End) {
    // The low half holds the first 4 KiB unit and the high half the last one, inclusive: 0x3000 up
    // to 0x5000 gives 0x00040003.
    Put<uint32_t>(Out, 0x40 + 4 * Index,
                  static_cast<uint32_t>((Base >> 12) | (((End - 1) >> 12) << 16)));
  };
  Region(0, 0, 0x1000);
  Region(1, BiosBase, Size);
  Region(2, kMeBase, BiosBase);
  for (unsigned Unused = 3; Unused < 16; Unused++) {
    // A base above its limit marks a region that is not there.
    Put<uint32_t>(Out, 0x40 + 4 * Unused, 0x00007FFF);
  }
  std::copy(MeVolume.begin(), MeVolume.end(), Out.begin() + kMeBase);
  std::copy(Bios.begin(), Bios.end(), Out.begin() + BiosBase);
  return Out;
}

Bytes RomImage(const Bytes &Body, uint8_t CodeType, uint16_t Compression, bool Last) {
  const uint64_t Units = (rom::kPackedPeOffset + Body.size() + rom::kUnitSize - 1) / rom::kUnitSize;
  Bytes Out(Units * rom::kUnitSize, 0);
  rom::ExpansionRomHeader Header{};
  Header.Signature = rom::kRomSignature;
  Header.InitializationSize = static_cast<uint16_t>(Units);
  Header.EfiSignature = CodeType == rom::kCodeTypeEfi ? rom::kEfiSignature : 0;
  Header.EfiSubsystem = 11;
  Header.EfiMachineType = 0x8664;
  Header.CompressionType = Compression;
  Header.EfiImageHeaderOffset = rom::kPackedPeOffset;
  Header.PcirOffset = rom::kPackedPcirOffset;
  rom::PciDataStructure30 Pcir{};
  Pcir.Signature = rom::kPcirSignature;
  Pcir.VendorId = rom::kDefaultVendorId;
  Pcir.Length = rom::kPcirLength30;
  Pcir.Revision = rom::kPcirRevision30;
  Pcir.ClassCode[2] = 0x03;
  Pcir.ImageLength = static_cast<uint16_t>(Units);
  Pcir.CodeType = CodeType;
  Pcir.Indicator = Last ? rom::kIndicatorLastImage : 0;
  std::memcpy(Out.data(), &Header, sizeof(Header));
  std::memcpy(Out.data() + rom::kPackedPcirOffset, &Pcir, sizeof(Pcir));
  std::copy(Body.begin(), Body.end(), Out.begin() + rom::kPackedPeOffset);
  return Out;
}

Guid TestGuid(uint8_t Number) {
  Guid Name = *Guid::Parse("5A1E0000-B0D1-4C0A-9E12-00000000AB00");
  // Number becomes the last two hex digits of the text form: TestGuid(7) ends in AB07.
  Name.Bytes[15] = Number;
  return Name;
}

} // namespace build
