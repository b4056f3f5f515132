// SPDX-License-Identifier: BSD-2-Clause
#include "firmware/FfsFile.h"

#include "bytes/LittleEndianFields.h"
#include "cli/Text.h"

#include <algorithm>
#include <array>

namespace firmware {
namespace {

constexpr uint64_t kHeaderSize = 24;
constexpr uint64_t kLargeHeaderSize = 32;
constexpr uint8_t kAttributeLargeOrTail = 0x01;
constexpr uint8_t kAttributeChecksum = 0x40;
constexpr uint64_t kChecksumFileOffset = 0x11;
constexpr uint64_t kStateOffset = 0x17;

bool AllErased(View Bytes, uint8_t Erased) {
  return std::all_of(Bytes.Bytes().begin(), Bytes.Bytes().end(),
                     [Erased](uint8_t Byte) { return Byte == Erased; });
}

// The header's 8-bit sum, with the data checksum and the State byte counted as 0, is 0.
bool HeaderChecksumHolds(View Header) {
  uint8_t Sum = bytes::Sum8(Header.Bytes());
  Sum = static_cast<uint8_t>(Sum - Header.Get<uint8_t>(kChecksumFileOffset) -
                             Header.Get<uint8_t>(kStateOffset));
  return Sum == 0;
}

// Flash moves bits only away from the erase value, and each state sets the next bit, so the
// highest bit moved is the latest state.
FileState StateOf(uint8_t Stored, const VolumeHeader &Volume) {
  uint8_t Moved = static_cast<uint8_t>((Volume.ErasedIsOnes() ? ~Stored : Stored) & 0x3F);
  if ((Moved & 0x20) != 0) {
    return FileState::HeaderInvalid;
  }
  if ((Moved & 0x10) != 0) {
    return FileState::Deleted;
  }
  if ((Moved & 0x08) != 0) {
    return FileState::MarkedForUpdate;
  }
  return (Moved & 0x04) != 0 ? FileState::DataValid : FileState::Constructing;
}

void CheckData(View Volume, const VolumeHeader &Header, FfsFile &File) {
  uint8_t Stored = Volume.Get<uint8_t>(File.Offset + kChecksumFileOffset);
  if ((File.Attributes & kAttributeChecksum) != 0) {
    View Data = *Volume.Sub(File.Offset + File.HeaderSize, File.DataSize());
    if (static_cast<uint8_t>(bytes::Sum8(Data.Bytes()) + Stored) != 0) {
      File.Faults.push_back("data checksum " + cli::Hex(Stored) + " does not hold");
    }
    return;
  }
  uint8_t Fixed = Header.Revision == 1 ? 0x5A : 0xAA;
  if (Stored != Fixed) {
    File.Faults.push_back("data checksum " + cli::Hex(Stored) + " is not the fixed " +
                          cli::Hex(Fixed) + " of a file without one");
  }
}

// The file at Offset, or why none can be there.
std::optional<FfsFile> ReadFile(View Volume, const VolumeHeader &Header, bool LargeFiles,
                                uint64_t Offset, std::string &Stop) {
  FfsFile File;
  File.Offset = Offset;
  File.Name = Guid::At(Volume.From(Offset).Bytes());
  File.Type = Volume.Get<uint8_t>(Offset + 0x12);
  File.Attributes = Volume.Get<uint8_t>(Offset + 0x13);
  File.Size = Volume.Get<uint32_t>(Offset + 0x14) & 0xFFFFFF;
  File.HeaderSize = kHeaderSize;
  bool Large = LargeFiles && (File.Attributes & kAttributeLargeOrTail) != 0;
  if (Large) {
    File.HeaderSize = kLargeHeaderSize;
    File.Size = Volume.Has(Offset, kLargeHeaderSize) ? Volume.Get<uint64_t>(Offset + 0x18) : 0;
  }
  if (Header.Revision == 1 && (File.Attributes & kAttributeLargeOrTail) != 0) {
    File.TailSize = 2;
  }
  if (File.Size < File.HeaderSize + File.TailSize || File.Size > Volume.Size() - Offset) {
    Stop = "the file at " + cli::Hex(Offset) + " claims " + std::to_string(File.Size) +
           " bytes, which do not fit the " + std::to_string(Volume.Size() - Offset) +
           " bytes left: the rest of the volume is not read";
    return std::nullopt;
  }
  File.StoredState = Volume.Get<uint8_t>(Offset + kStateOffset);
  File.State = StateOf(File.StoredState, Header);
  File.HeaderHolds = HeaderChecksumHolds(*Volume.Sub(Offset, File.HeaderSize));
  if (!File.HeaderHolds) {
    File.Faults.push_back("header checksum does not hold");
  }
  if (File.TailSize != 0 && Volume.Get<uint16_t>(File.Offset + File.Size - 2) !=
                                static_cast<uint16_t>(~Volume.Get<uint16_t>(Offset + 0x10))) {
    File.Faults.push_back("tail does not match the header's checks");
  }
  CheckData(Volume, Header, File);
  return File;
}

} // namespace

std::string ReadFileList(View Volume, const VolumeHeader &Header, bool LargeFiles,
                         const FileVisit &Visit) {
  uint64_t Offset = Header.HeaderLength;
  if (Header.Revision == 2 && Header.ExtHeaderOffset != 0 &&
      Volume.Has(Header.ExtHeaderOffset, 20)) {
    // Files follow the extended header (EDK2 puts it inside a pad file at HeaderLength).
    uint64_t ExtSize = Volume.Get<uint32_t>(Header.ExtHeaderOffset + 16);
    Offset = std::max<uint64_t>(Offset, bytes::AlignUp(Header.ExtHeaderOffset + ExtSize, 8));
  }
  const uint8_t Erased = Header.ErasedByte();
  std::string Stop;
  while (Volume.Has(Offset, kHeaderSize)) {
    if (AllErased(*Volume.Sub(Offset, kHeaderSize), Erased)) {
      if (!AllErased(Volume.From(Offset), Erased)) {
        return "the free space from " + cli::Hex(Offset) + " holds data that is no file";
      }
      return {};
    }
    std::optional<FfsFile> File = ReadFile(Volume, Header, LargeFiles, Offset, Stop);
    if (!File) {
      return Stop;
    }
    // A file whose header was never completed can be stepped over only when its size is sure.
    if (File->State == FileState::Constructing && !File->HeaderHolds) {
      return "the file at " + cli::Hex(Offset) +
             " was never completed and its header does not hold: the rest of the volume is not "
             "read";
    }
    if (!Visit(*File)) {
      return {};
    }
    Offset = bytes::AlignUp(Offset + File->Size, 8);
  }
  return {};
}

std::string FileTypeName(uint8_t Type) {
  static constexpr std::array<const char *, 0x10> kNames = {"all",
                                                            "raw",
                                                            "freeform",
                                                            "sec-core",
                                                            "pei-core",
                                                            "dxe-core",
                                                            "peim",
                                                            "dxe-driver",
                                                            "combined-peim-driver",
                                                            "application",
                                                            "mm",
                                                            "volume-image",
                                                            "combined-mm-dxe",
                                                            "mm-core",
                                                            "mm-standalone",
                                                            "mm-core-standalone"};
  if (Type < kNames.size()) {
    return kNames[Type];
  }
  if (Type == kFileTypePad) {
    return "pad";
  }
  if (Type >= 0xC0 && Type <= 0xDF) {
    return "oem";
  }
  return Type >= 0xE0 && Type <= 0xEF ? "debug" : "ffs";
}

} // namespace firmware
