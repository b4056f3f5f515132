// SPDX-License-Identifier: BSD-2-Clause
// One firmware volume: its header, the file system its GUID names, and each live file's
// sections.
#include "cli/Text.h"
#include "firmware/FfsFile.h"
#include "firmware/VolumeHeader.h"
#include "firmware/Walk.h"

#include <algorithm>
#include <set>

namespace firmware {
namespace {

enum class FileSystem { Ffs, LargeFfs, NotFiles, Unknown };

constexpr Guid kFfs2 =
    Guid::Of(0x8C8CE578, 0x8A3D, 0x4F1C, {0x99, 0x35, 0x89, 0x61, 0x85, 0xC3, 0x2D, 0xD3});
constexpr Guid kFfs3 =
    Guid::Of(0x5473C07A, 0x3DCB, 0x4DCA, {0xBD, 0x6F, 0x1E, 0x96, 0x89, 0xE7, 0x34, 0x9A});
// Volumes of FFSv2 files under other names: FFSv1, Apple's immutable and authentication
// volumes, Intel's and Sony's.
constexpr Guid kFfsAlike[] = {
    Guid::Of(0x7A9354D9, 0x0468, 0x444A, {0x81, 0xCE, 0x0B, 0xF6, 0x17, 0xD8, 0x90, 0xDF}),
    Guid::Of(0x04ADEEAD, 0x61FF, 0x4D31, {0xB6, 0xBA, 0x64, 0xF8, 0xBF, 0x90, 0x1F, 0x5A}),
    Guid::Of(0xBD001B8C, 0x6A71, 0x487B, {0xA1, 0x4F, 0x0C, 0x2A, 0x2D, 0xCF, 0x7A, 0x5D}),
    Guid::Of(0xAD3FFFFF, 0xD28B, 0x44C4, {0x9F, 0x13, 0x9E, 0xA9, 0x8A, 0x97, 0xF9, 0xF0}),
    Guid::Of(0xD6A1CD70, 0x4B33, 0x4994, {0xA6, 0xEA, 0x37, 0x5F, 0x2C, 0xCC, 0x54, 0x37}),
    Guid::Of(0x4F494156, 0xAED6, 0x4D64, {0xA5, 0x37, 0xB8, 0xA5, 0x55, 0x7B, 0xCE, 0xEC}),
};
// Variable stores and Apple's microcode volume: no files, nothing for this reader.
constexpr Guid kNotFiles[] = {
    Guid::Of(0xFFF12B8D, 0x7696, 0x4C8B, {0xA9, 0x85, 0x27, 0x47, 0x07, 0x5B, 0x4F, 0x50}),
    Guid::Of(0x00504624, 0x8A59, 0x4EEB, {0xBD, 0x0F, 0x6B, 0x36, 0xE9, 0x61, 0x28, 0xE0}),
    Guid::Of(0x153D2197, 0x29BD, 0x44DC, {0xAC, 0x59, 0x88, 0x7F, 0x70, 0xE4, 0x1A, 0x6B}),
};

FileSystem FileSystemOf(const Guid &Name) {
  if (Name == kFfs2 || OneOf(Name, kFfsAlike)) {
    return FileSystem::Ffs;
  }
  if (Name == kFfs3) {
    return FileSystem::LargeFfs;
  }
  return OneOf(Name, kNotFiles) ? FileSystem::NotFiles : FileSystem::Unknown;
}

bool HasSections(uint8_t Type) {
  return Type != kFileTypeRaw && Type < kFileTypePad;
}

// A file marked for update holds complete data, but a valid file of the same name replaces it.
bool Live(const FfsFile &File, const std::set<Guid> &Replaced) {
  return File.State == FileState::DataValid ||
         (File.State == FileState::MarkedForUpdate && Replaced.count(File.Name) == 0);
}

// The names of files marked for update that a valid file of the same name replaces. Real
// volumes mark few files or none, so the names are gathered only when some file is marked.
std::set<Guid> ReplacedNames(View Volume, const VolumeHeader &Header, bool LargeFiles) {
  std::set<Guid> Marked;
  ReadFileList(Volume, Header, LargeFiles, [&](const FfsFile &File) {
    if (File.State == FileState::MarkedForUpdate) {
      Marked.insert(File.Name);
    }
    return true;
  });
  std::set<Guid> Replaced;
  if (!Marked.empty()) {
    ReadFileList(Volume, Header, LargeFiles, [&](const FfsFile &File) {
      if (File.State == FileState::DataValid && Marked.count(File.Name) != 0) {
        Replaced.insert(File.Name);
      }
      return true;
    });
  }
  return Replaced;
}

std::string StateName(FileState State) {
  switch (State) {
  case FileState::Constructing:
    return "under construction";
  case FileState::MarkedForUpdate:
    return "marked for update, with a valid file of the same name";
  case FileState::Deleted:
    return "deleted";
  case FileState::HeaderInvalid:
    return "header invalid";
  case FileState::DataValid:
    break;
  }
  return "data valid";
}

// A file passed over for its state is named, so that a volume whose files all read as dead
// (states written for the other erase polarity, say) does not look empty without a reason.
void NoteSkipped(Walk &State, const VolumeHeader &Header, const FfsFile &File) {
  State.Note("file " + File.Name.Text() + " at " + cli::Hex(File.Offset) +
             " is skipped for its state: state byte " + cli::Hex(File.StoredState, 2) +
             " reads as " + StateName(File.State) + " in a volume whose erased bytes are " +
             (Header.ErasedIsOnes() ? "0xff" : "0x00"));
}

void ReadFile(Walk &State, View Volume, const FfsFile &File) {
  Step Here{State, "file:" + File.Name.Text()};
  if (!Here) {
    return;
  }
  for (const std::string &Fault : File.Faults) {
    State.Problem(Fault);
  }
  FileContext Context;
  Context.Name = File.Name;
  Context.Type = File.Type;
  ReadSections(State, *Volume.Sub(File.Offset + File.HeaderSize, File.DataSize()), Context);
  for (size_t Index : Context.Images) {
    State.Result.Images[Index].UiName = Context.UiName;
    State.Result.Images[Index].Version = Context.Version;
  }
}

} // namespace

void ReadVolume(Walk &State, View Data) {
  if (!State.FirstVisit(Data, PartKind::Volume)) {
    return;
  }
  VolumeCheck Check = CheckVolumeHeader(Data);
  if (!Check.Fault.empty()) {
    State.Problem("not a firmware volume: " + Check.Fault);
    return;
  }
  const VolumeHeader &Header = Check.Header;
  if (Check.Truncated) {
    State.Problem("the volume claims " + std::to_string(Header.Length) + " bytes, but only " +
                  std::to_string(Data.Size()) + " are there: the file is cut short");
  }
  State.Result.Volumes++;
  FileSystem Kind = FileSystemOf(Header.FileSystem);
  if (Kind == FileSystem::NotFiles) {
    return;
  }
  if (Kind == FileSystem::Unknown) {
    State.Note("file system " + Header.FileSystem.Text() + " is unknown: the volume is skipped");
    return;
  }
  View Volume = *Data.Sub(0, std::min(Header.Length, Data.Size()));
  bool Large = Kind == FileSystem::LargeFfs;
  const std::set<Guid> Replaced = ReplacedNames(Volume, Header, Large);
  std::string Stop = ReadFileList(Volume, Header, Large, [&](const FfsFile &File) {
    if (!State.Spend(Walk::kPartSteps)) {
      return false;
    }
    State.Result.Files++;
    if (!Live(File, Replaced)) {
      NoteSkipped(State, Header, File);
    } else if (HasSections(File.Type)) {
      ReadFile(State, Volume, File);
    }
    return true;
  });
  if (!Stop.empty()) {
    State.Problem(Stop);
  }
}

} // namespace firmware
