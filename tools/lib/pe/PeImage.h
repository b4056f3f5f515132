// SPDX-License-Identifier: BSD-2-Clause
// Reading PE32+ images on the host: the headers, the sections and the base relocations, with
// every offset checked against the file before it is used. Shared by the image check and the
// option ROM tool.
#pragma once

#include "result/Result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pe {

constexpr uint16_t kMachineX64 = 0x8664;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint16_t kSubsystemEfiApplication = 10;
constexpr uint16_t kSubsystemEfiBootServiceDriver = 11;
constexpr uint16_t kSubsystemEfiRuntimeDriver = 12;
constexpr uint16_t kSubsystemEfiRom = 13;

constexpr uint16_t kFileRelocsStripped = 0x0001;
constexpr uint16_t kDllNxCompat = 0x0100;
constexpr uint32_t kSectionExecute = 0x20000000;
constexpr uint32_t kSectionRead = 0x40000000;
constexpr uint32_t kSectionWrite = 0x80000000;

constexpr unsigned kDirectoryExport = 0;
constexpr unsigned kDirectoryImport = 1;
constexpr unsigned kDirectorySecurity = 4; // the certificate table; holds a file offset, not an RVA
constexpr unsigned kDirectoryBaseReloc = 5;

// Offsets inside the PE32+ optional header.
constexpr uint64_t kOptionalChecksumOffset = 64;
constexpr uint64_t kOptionalDirectoriesOffset = 112;

struct Section {
  std::string Name;
  uint32_t VirtualAddress = 0;
  uint32_t VirtualSize = 0;
  uint32_t RawOffset = 0;
  uint32_t RawSize = 0;
  uint32_t Characteristics = 0;

  bool Executable() const { return (Characteristics & kSectionExecute) != 0; }
  bool Writable() const { return (Characteristics & kSectionWrite) != 0; }
  bool Contains(uint32_t Rva) const;
};

struct DataDirectory {
  uint32_t Rva = 0;
  uint32_t Size = 0;
};

// A symbol the image exports by name.
struct Export {
  std::string Name;
  uint32_t Rva = 0;
};

struct BaseRelocation {
  uint32_t Rva = 0;
  uint8_t Type = 0;
};

struct Image {
  uint64_t OptionalHeaderOffset = 0; // in the file
  uint16_t Machine = 0;
  uint16_t FileCharacteristics = 0;
  uint16_t Magic = 0;
  uint32_t EntryPoint = 0;
  uint64_t ImageBase = 0;
  uint32_t SectionAlignment = 0;
  uint32_t FileAlignment = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SizeOfHeaders = 0;
  uint64_t HeadersUsed = 0; // the bytes up to the end of the section table
  uint16_t Subsystem = 0;
  uint16_t DllCharacteristics = 0;
  std::vector<DataDirectory> Directories;
  std::vector<Section> Sections;
  std::vector<BaseRelocation> Relocations;
  // Empty when the image exports nothing or its export directory cannot be followed: nothing
  // that loads a UEFI image needs it, so a broken one is no reason to refuse the image.
  std::vector<Export> Exports;

  const Section *SectionAt(uint32_t Rva) const;
  DataDirectory Directory(unsigned Index) const;
  // The file offset of data directory entry Index.
  uint64_t DirectoryEntryOffset(unsigned Index) const {
    return OptionalHeaderOffset + kOptionalDirectoriesOffset + uint64_t{Index} * 8;
  }
};

// A parsed image, or what is wrong with the file.
using ParseResult = result::Result<Image>;

ParseResult Parse(std::span<const uint8_t> File);

// What a file starts like, before it is parsed: a PE image (an MZ header), or an ELF file such
// as the drivers' host builds, which users mistake for the images and the other way round.
bool StartsLikePe(std::span<const uint8_t> File);
bool StartsLikeElf(std::span<const uint8_t> File);

} // namespace pe
