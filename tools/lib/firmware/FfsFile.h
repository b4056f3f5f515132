// SPDX-License-Identifier: BSD-2-Clause
// A file of a firmware volume: its header (EFI_FFS_FILE_HEADER, or EFI_FFS_FILE_HEADER2 for the
// large files of FFSv3 volumes), its checks and the state its State bits record.
#pragma once

#include "bytes/View.h"
#include "firmware/Guid.h"
#include "firmware/VolumeHeader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace firmware {

using bytes::View;

constexpr uint8_t kFileTypeRaw = 0x01;
constexpr uint8_t kFileTypeDriver = 0x07;
constexpr uint8_t kFileTypeCombinedPeimDriver = 0x08;
constexpr uint8_t kFileTypeCombinedMmDxe = 0x0C;
constexpr uint8_t kFileTypePad = 0xF0;

// The state a file reached, as the highest bit its State byte moved away from the erase value.
enum class FileState { Constructing, DataValid, MarkedForUpdate, Deleted, HeaderInvalid };

struct FfsFile {
  uint64_t Offset = 0; // in the volume
  uint64_t Size = 0;   // the header included
  uint64_t HeaderSize = 0;
  uint64_t TailSize = 0; // the 2-byte tail of revision-1 volumes, after the data
  Guid Name;
  uint8_t Type = 0;
  uint8_t Attributes = 0;
  FileState State = FileState::DataValid;
  uint8_t StoredState = 0;         // the State byte as the volume holds it
  bool HeaderHolds = true;         // its header checksum
  std::vector<std::string> Faults; // checksums that do not hold: reported, the file still read

  uint64_t DataSize() const { return Size - HeaderSize - TailSize; }
};

// Gives Visit the volume's files in order, up to free space or to the first header that cannot
// be a file, or until Visit returns false. The files are not kept: a volume may hold millions.
// Returns why the rest of the volume is not read; empty when nothing was left.
using FileVisit = std::function<bool(const FfsFile &)>;
std::string ReadFileList(View Volume, const VolumeHeader &Header, bool LargeFiles,
                         const FileVisit &Visit);

// "dxe-driver", "peim", "freeform"..., as UEFITool names the types.
std::string FileTypeName(uint8_t Type);

} // namespace firmware
