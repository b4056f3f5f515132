// SPDX-License-Identifier: BSD-2-Clause
#include "PeFixture.h"

#include "bytes/LittleEndianFields.h"

#include <algorithm>
#include <cstring>

namespace fixtures {
namespace {

// Builds a PE32+ image in one zero-filled buffer and patches in the fields that are not zero. The
// headers take the first 0x200 bytes, and the single section follows them in the file but is
// addressed from kCodeRva. MakePe first works out the sizes, including those of an optional export
// block from ExportBlock, since the buffer and several header fields depend on them. Last it fills
// in the code pattern and copies the exports behind it.
constexpr uint32_t kPeOffset = 0x40;
// Behind the 4-byte signature and the 20-byte COFF header: 0x40 + 4 + 20 = 0x58.
constexpr uint32_t kOptionalOffset = kPeOffset + 4 + 20;
// The fixed part of a PE32+ optional header and 16 data directories of 8 bytes: 240 bytes, which
// puts the section table at 0x148.
constexpr uint16_t kOptionalSize = 112 + 16 * 8;
constexpr uint32_t kSectionTableOffset = kOptionalOffset + kOptionalSize;
constexpr uint32_t kHeadersSize = 0x200;
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kCodeRva = 0x1000;

using bytes::Put;

// Rounds up to a multiple of Alignment, which must not be zero: 0x101 to 16 gives 0x110, while
// 0x100 and 0 stay as they are.
uint32_t AlignUp(uint32_t Value, uint32_t Alignment) {
  return (Value + Alignment - 1) / Alignment * Alignment;
}

// The export directory, its one-entry tables and both names, at Rva inside Block.
std::vector<uint8_t> ExportBlock(uint32_t Rva, const char *Name) {
  // The tables follow the 40-byte directory: address at 40, name pointer at 44, ordinal at 48,
  // module name at 50, export name at 62.
  constexpr uint32_t kAddresses = 40;
  constexpr uint32_t kNames = kAddresses + 4;
  constexpr uint32_t kOrdinals = kNames + 4;
  constexpr uint32_t kModuleName = kOrdinals + 2;
  constexpr char kModule[] = "fixture.efi";
  constexpr uint32_t kExportName = kModuleName + sizeof(kModule);
  // The zero fill also supplies the export name's terminator and the one ordinal entry, 0, which
  // selects the first address.
  std::vector<uint8_t> Block(kExportName + std::strlen(Name) + 1, 0);
  Put<uint32_t>(Block, 12, Rva + kModuleName);
  Put<uint32_t>(Block, 16, 1); // ordinal base
  Put<uint32_t>(Block, 20, 1); // addresses
  Put<uint32_t>(Block, 24, 1); // names
  Put<uint32_t>(Block, 28, Rva + kAddresses);
  Put<uint32_t>(Block, 32, Rva + kNames);
  Put<uint32_t>(Block, 36, Rva + kOrdinals);
  Put<uint32_t>(Block, kAddresses, kCodeRva); // the entry point
  Put<uint32_t>(Block, kNames, Rva + kExportName);
  std::memcpy(&Block[kModuleName], kModule, sizeof(kModule));
  std::memcpy(&Block[kExportName], Name, std::strlen(Name));
  return Block;
}

} // namespace

std::vector<uint8_t> MakePe(const PeSpec &Spec) {
  // Code of 0x100 bytes puts the exports at 0x1100. With an export block of 0x44 bytes the section
  // is 0x144 long, padded to 0x200 in the file.
  const uint32_t ExportRva = kCodeRva + AlignUp(Spec.CodeSize, 16);
  const std::vector<uint8_t> Exports =
      Spec.Export != nullptr ? ExportBlock(ExportRva, Spec.Export) : std::vector<uint8_t>{};
  const uint32_t SectionSize = Exports.empty()
                                   ? Spec.CodeSize
                                   : ExportRva - kCodeRva + static_cast<uint32_t>(Exports.size());
  uint32_t RawSize = AlignUp(SectionSize, kFileAlignment);
  std::vector<uint8_t> Bytes(kHeadersSize + RawSize, 0);
  Put<uint16_t>(Bytes, 0, 0x5A4D); // "MZ"
  Put<uint32_t>(Bytes, 0x3C, kPeOffset);
  Put<uint32_t>(Bytes, kPeOffset, 0x00004550); // "PE\0\0"

  size_t File = kPeOffset + 4;
  Put<uint16_t>(Bytes, File, Spec.Machine);
  Put<uint16_t>(Bytes, File + 2, 1); // one section
  Put<uint16_t>(Bytes, File + 16, kOptionalSize);
  Put<uint16_t>(Bytes, File + 18, 0x2022); // executable, large-address aware, DLL

  size_t Optional = kOptionalOffset;
  Put<uint16_t>(Bytes, Optional, 0x20B);
  Put<uint32_t>(Bytes, Optional + 16, kCodeRva);
  Put<uint64_t>(Bytes, Optional + 24, 0x10000000);
  Put<uint32_t>(Bytes, Optional + 32, kSectionAlignment);
  Put<uint32_t>(Bytes, Optional + 36, kFileAlignment);
  // The image's size in memory, in whole section alignments: 0x2000 for a section of up to 0x1000
  // bytes.
  Put<uint32_t>(Bytes, Optional + 56, kCodeRva + AlignUp(SectionSize, kSectionAlignment));
  Put<uint32_t>(Bytes, Optional + 60, kHeadersSize);
  Put<uint16_t>(Bytes, Optional + 68, Spec.Subsystem);
  Put<uint32_t>(Bytes, Optional + 108, 16);
  Put<uint32_t>(Bytes, Optional + 112, Exports.empty() ? 0 : ExportRva); // directory 0
  Put<uint32_t>(Bytes, Optional + 116, static_cast<uint32_t>(Exports.size()));

  size_t Section = kSectionTableOffset;
  std::memcpy(&Bytes[Section], ".text", 5);
  Put<uint32_t>(Bytes, Section + 8, SectionSize);
  Put<uint32_t>(Bytes, Section + 12, kCodeRva);
  Put<uint32_t>(Bytes, Section + 16, RawSize);
  Put<uint32_t>(Bytes, Section + 20, kHeadersSize);
  uint32_t Characteristics = 0x60000020; // code, execute, read
  if (Spec.WritableCode) {
    Characteristics |= 0x80000000;
  }
  Put<uint32_t>(Bytes, Section + 36, Characteristics);

  for (uint32_t Index = 0; Index < Spec.CodeSize; Index++) {
    // The cast wraps modulo 256: with seed 0x5A the bytes run 0x5A, 0x61, 0x68, and index 24 gives
    // 0x02.
    Bytes[kHeadersSize + Index] = static_cast<uint8_t>(Spec.Seed + Index * 7);
  }
  // Copies nothing without exports; the target still lies within the buffer, because code rounded
  // to 16 never exceeds code rounded to 0x200.
  std::copy(Exports.begin(), Exports.end(), Bytes.begin() + kHeadersSize + (ExportRva - kCodeRva));
  return Bytes;
}

} // namespace fixtures
