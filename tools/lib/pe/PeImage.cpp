// SPDX-License-Identifier: BSD-2-Clause
#include "pe/PeImage.h"

#include "bytes/LittleEndianFields.h"

#include <algorithm>
#include <iterator>

namespace pe {
namespace {

// Turns the bytes of a PE32+ file into an Image, or into the first reason they cannot be read.
// Parse walks the headers in file order and then hands over to ReadRelocations and ReadExports,
// which translate RVAs through FileOffsetOf and so need the section list to be complete. Reader
// answers zero for a field outside the file, so sizes and counts are checked on their own before a
// table is walked. A broken relocation directory fails the whole parse, while a broken export
// directory only leaves the export list empty.
constexpr size_t kDosLfanewOffset = 0x3C;
constexpr size_t kFileHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint8_t kRelocAbsolute = 0;
constexpr uint8_t kRelocDir64 = 10;

// A bounds-checked little-endian view of the file.
class Reader {
public:
  explicit Reader(std::span<const uint8_t> Bytes) : Bytes_(Bytes) {}

  bool Has(uint64_t Offset, uint64_t Length) const { return bytes::Inside(Bytes_, Offset, Length); }

  // Zero for a field that the file does not hold whole.
  template <typename T>
  T Get(uint64_t Offset) const {
    return Has(Offset, sizeof(T)) ? bytes::Get<T>(Bytes_, Offset) : T{};
  }

private:
  std::span<const uint8_t> Bytes_;
};

// The name field is eight bytes, padded with NULs; a name that fills it has no NUL, so the loop's
// bound ends it.
std::string SectionName(const Reader &File, uint64_t Offset) {
  std::string Name;
  for (uint64_t Index = 0; Index < 8; Index++) {
    char Character = static_cast<char>(File.Get<uint8_t>(Offset + Index));
    if (Character == '\0') {
      break;
    }
    Name.push_back(Character);
  }
  return Name;
}

// Maps an RVA to a file offset through the section that holds its raw bytes.
std::optional<uint64_t> FileOffsetOf(const Image &Parsed, uint32_t Rva, uint32_t Length) {
  for (const Section &Candidate : Parsed.Sections) {
    uint64_t Start = Candidate.VirtualAddress;
    // The whole range must lie in one section's raw bytes, and the sums are 64-bit so that an RVA
    // near 4 GiB cannot wrap. With VirtualAddress 0x1000, RawSize 0x200 and RawOffset 0x400, eight
    // bytes at 0x1010 map to 0x410, while eight at 0x11FC would end at 0x1204 and match nothing.
    if (Rva >= Start && uint64_t{Rva} + Length <= Start + Candidate.RawSize) {
      return uint64_t{Candidate.RawOffset} + (Rva - Start);
    }
  }
  return std::nullopt;
}

result::Result<void> ReadRelocations(const Reader &File, Image &Parsed) {
  DataDirectory Relocs = Parsed.Directory(kDirectoryBaseReloc);
  if (Relocs.Size == 0) {
    return {};
  }
  // Maps the directory as a whole; Parse has already checked the section's raw bytes against the
  // file, so the block reads below stay inside it.
  std::optional<uint64_t> Base = FileOffsetOf(Parsed, Relocs.Rva, Relocs.Size);
  if (!Base) {
    return result::Fail("base relocation directory lies outside the sections' raw data");
  }
  uint64_t Offset = 0;
  while (Offset < Relocs.Size) {
    if (Relocs.Size - Offset < 8) {
      return result::Fail("truncated base relocation block");
    }
    uint32_t PageRva = File.Get<uint32_t>(*Base + Offset);
    uint32_t BlockSize = File.Get<uint32_t>(*Base + Offset + 4);
    // A block counts its own 8-byte header, so a smaller size is malformed, and a size of zero
    // would keep the loop in place forever. An odd size would cut a two-byte entry in half.
    if (BlockSize < 8 || BlockSize % 2 != 0 || BlockSize > Relocs.Size - Offset) {
      return result::Fail("malformed base relocation block size");
    }
    for (uint64_t Entry = 8; Entry < BlockSize; Entry += 2) {
      uint16_t Word = File.Get<uint16_t>(*Base + Offset + Entry);
      // The top four bits are the type and the low twelve the offset in the page: 0xA123 in the
      // block for page 0x2000 is type 10 at RVA 0x2123.
      uint8_t Type = static_cast<uint8_t>(Word >> 12);
      uint32_t Rva = PageRva + (Word & 0x0FFF);
      // Absolute entries are padding that rounds a block up to four bytes; they relocate nothing.
      if (Type == kRelocAbsolute) {
        continue;
      }
      if (Type != kRelocDir64) {
        return result::Fail("base relocation of a type other than DIR64");
      }
      // A DIR64 fixup patches eight bytes, so the last of them must be inside the image too.
      if (uint64_t{Rva} + 8 > Parsed.SizeOfImage) {
        return result::Fail("base relocation outside the image");
      }
      Parsed.Relocations.push_back({Rva, Type});
    }
    Offset += BlockSize;
  }
  return {};
}

// A NUL-ended name at Rva, inside the raw bytes of one section.
std::optional<std::string> NameAt(const Reader &File, const Image &Parsed, uint32_t Rva) {
  // The NUL counts towards this limit, so the longest name accepted has 255 characters.
  constexpr uint32_t kLongestName = 256;
  std::string Name;
  // The 64-bit counter lets the loop stop at the top of the RVA range instead of wrapping to zero.
  for (uint64_t At = Rva; At < uint64_t{Rva} + kLongestName && At <= UINT32_MAX; At++) {
    std::optional<uint64_t> Offset = FileOffsetOf(Parsed, static_cast<uint32_t>(At), 1);
    if (!Offset) {
      return std::nullopt;
    }
    char Character = static_cast<char>(File.Get<uint8_t>(*Offset));
    if (Character == '\0') {
      return Name;
    }
    Name.push_back(Character);
  }
  return std::nullopt;
}

// The names and addresses of the export directory; empty when any part of it is unreadable.
std::vector<Export> ReadExports(const Reader &File, const Image &Parsed) {
  constexpr uint32_t kDirectorySize = 40;
  // Bounds the work on a corrupt directory and keeps the 32-bit product EntrySize * Count small,
  // at most 4 * 4096 = 16384 bytes.
  constexpr uint32_t kMostEntries = 4096;
  DataDirectory Exports = Parsed.Directory(kDirectoryExport);
  std::optional<uint64_t> Table = FileOffsetOf(Parsed, Exports.Rva, kDirectorySize);
  if (Exports.Size == 0 || !Table) {
    return {};
  }
  uint32_t AddressCount = File.Get<uint32_t>(*Table + 20);
  uint32_t NameCount = File.Get<uint32_t>(*Table + 24);
  if (NameCount > kMostEntries || AddressCount > kMostEntries) {
    return {};
  }
  // Field is the place in the export directory that holds an array's RVA; the array must fit whole
  // in one section's raw bytes.
  auto Array = [&](uint64_t Field, uint32_t EntrySize, uint32_t Count) {
    return FileOffsetOf(Parsed, File.Get<uint32_t>(*Table + Field), EntrySize * Count);
  };
  std::optional<uint64_t> Addresses = Array(28, 4, AddressCount);
  std::optional<uint64_t> Names = Array(32, 4, NameCount);
  std::optional<uint64_t> Ordinals = Array(36, 2, NameCount);
  if (!Addresses || !Names || !Ordinals) {
    return {};
  }
  std::vector<Export> Result;
  for (uint32_t Index = 0; Index < NameCount; Index++) {
    // The name and ordinal arrays run in parallel, and the ordinal read here is a plain index into
    // the address array: a value of 2 selects the address at byte 8.
    uint16_t Ordinal = File.Get<uint16_t>(*Ordinals + uint64_t{Index} * 2);
    std::optional<std::string> Name =
        NameAt(File, Parsed, File.Get<uint32_t>(*Names + uint64_t{Index} * 4));
    // One bad entry drops the whole list, so a caller does not see a partial one.
    if (Ordinal >= AddressCount || !Name) {
      return {};
    }
    Result.push_back({*Name, File.Get<uint32_t>(*Addresses + uint64_t{Ordinal} * 4)});
  }
  return Result;
}

} // namespace

bool Section::Contains(uint32_t Rva) const {
  // A section whose VirtualSize is zero is measured by its raw size instead. The end is exclusive:
  // 0x1000 with an extent of 0x200 holds 0x11FF but not 0x1200.
  uint32_t Extent = VirtualSize != 0 ? VirtualSize : RawSize;
  return Rva >= VirtualAddress && uint64_t{Rva} < uint64_t{VirtualAddress} + Extent;
}

// Returns the first match, or null for an RVA in the headers or in a gap. The pointer leads into
// Sections, so it dies with the Image or when that vector reallocates.
const Section *Image::SectionAt(uint32_t Rva) const {
  for (const Section &Candidate : Sections) {
    if (Candidate.Contains(Rva)) {
      return &Candidate;
    }
  }
  return nullptr;
}

// An entry beyond the declared count reads as RVA 0 and size 0, so callers can test Size without
// knowing how many entries the file has.
DataDirectory Image::Directory(unsigned Index) const {
  return Index < Directories.size() ? Directories[Index] : DataDirectory{};
}

ParseResult Parse(std::span<const uint8_t> Bytes) {
  Reader File(Bytes);
  // The DOS header is 0x40 bytes long, so this check also covers the PE offset field at 0x3C.
  if (!File.Has(0, 0x40) || File.Get<uint16_t>(0) != 0x5A4D) {
    return result::Fail("no MZ header");
  }
  uint64_t PeOffset = File.Get<uint32_t>(kDosLfanewOffset);
  if (!File.Has(PeOffset, 4 + kFileHeaderSize) || File.Get<uint32_t>(PeOffset) != 0x00004550) {
    return result::Fail("no PE signature");
  }
  Image Parsed;
  uint64_t FileHeader = PeOffset + 4;
  Parsed.Machine = File.Get<uint16_t>(FileHeader);
  uint16_t SectionCount = File.Get<uint16_t>(FileHeader + 2);
  uint16_t OptionalSize = File.Get<uint16_t>(FileHeader + 16);
  Parsed.FileCharacteristics = File.Get<uint16_t>(FileHeader + 18);

  uint64_t Optional = FileHeader + kFileHeaderSize;
  Parsed.OptionalHeaderOffset = Optional;
  // The minimum guarantees that the fixed fields read below are present and that the subtraction
  // in the directory check does not go negative.
  if (OptionalSize < kOptionalDirectoriesOffset || !File.Has(Optional, OptionalSize)) {
    return result::Fail("optional header missing or truncated");
  }
  Parsed.Magic = File.Get<uint16_t>(Optional);
  if (Parsed.Magic != kMagicPe32Plus) {
    return result::Fail("not PE32+ (optional header magic is not 0x20B)");
  }
  Parsed.EntryPoint = File.Get<uint32_t>(Optional + 16);
  Parsed.ImageBase = File.Get<uint64_t>(Optional + 24);
  Parsed.SectionAlignment = File.Get<uint32_t>(Optional + 32);
  Parsed.FileAlignment = File.Get<uint32_t>(Optional + 36);
  Parsed.SizeOfImage = File.Get<uint32_t>(Optional + 56);
  Parsed.SizeOfHeaders = File.Get<uint32_t>(Optional + 60);
  Parsed.Subsystem = File.Get<uint16_t>(Optional + 68);
  Parsed.DllCharacteristics = File.Get<uint16_t>(Optional + 70);
  uint32_t DirectoryCount = File.Get<uint32_t>(Optional + 108);
  // Sixteen directories take 128 bytes, for example, and so need an optional header of at least
  // 240.
  if (uint64_t{DirectoryCount} * 8 > OptionalSize - kOptionalDirectoriesOffset) {
    return result::Fail("data directories exceed the optional header");
  }
  for (uint32_t Index = 0; Index < DirectoryCount; Index++) {
    uint64_t Entry = Optional + kOptionalDirectoriesOffset + uint64_t{Index} * 8;
    Parsed.Directories.push_back({File.Get<uint32_t>(Entry), File.Get<uint32_t>(Entry + 4)});
  }

  // The section table follows the optional header's declared size, which may be larger than what
  // the directories fill.
  uint64_t SectionTable = Optional + OptionalSize;
  if (!File.Has(SectionTable, uint64_t{SectionCount} * kSectionHeaderSize)) {
    return result::Fail("section table truncated");
  }
  Parsed.HeadersUsed = SectionTable + uint64_t{SectionCount} * kSectionHeaderSize;
  for (uint16_t Index = 0; Index < SectionCount; Index++) {
    uint64_t Header = SectionTable + uint64_t{Index} * kSectionHeaderSize;
    Section Entry;
    Entry.Name = SectionName(File, Header);
    Entry.VirtualSize = File.Get<uint32_t>(Header + 8);
    Entry.VirtualAddress = File.Get<uint32_t>(Header + 12);
    Entry.RawSize = File.Get<uint32_t>(Header + 16);
    Entry.RawOffset = File.Get<uint32_t>(Header + 20);
    Entry.Characteristics = File.Get<uint32_t>(Header + 36);
    // A section without raw data, such as one of zeroed variables, may carry a meaningless file
    // offset, so that is not checked.
    if (Entry.RawSize != 0 && !File.Has(Entry.RawOffset, Entry.RawSize)) {
      return result::Fail("section " + Entry.Name + " lies beyond the end of the file");
    }
    if (uint64_t{Entry.VirtualAddress} + Entry.VirtualSize > Parsed.SizeOfImage) {
      return result::Fail("section " + Entry.Name + " lies beyond SizeOfImage");
    }
    Parsed.Sections.push_back(Entry);
  }
  if (result::Result<void> Relocations = ReadRelocations(File, Parsed); !Relocations) {
    return Relocations.Why();
  }
  Parsed.Exports = ReadExports(File, Parsed);
  return Parsed;
}

// Two bytes only suggest a PE image, since a plain DOS program starts the same way; Parse decides.
bool StartsLikePe(std::span<const uint8_t> File) {
  return File.size() >= 2 && File[0] == 'M' && File[1] == 'Z';
}

bool StartsLikeElf(std::span<const uint8_t> File) {
  static constexpr uint8_t kElfMagic[] = {0x7F, 'E', 'L', 'F'};
  // The size test must come first, because std::equal reads four bytes from File whatever its
  // length.
  return File.size() >= sizeof(kElfMagic) &&
         std::equal(std::begin(kElfMagic), std::end(kElfMagic), File.begin());
}

} // namespace pe
