// SPDX-License-Identifier: BSD-2-Clause
// The sections of a file, or of a decoded encapsulation: images recorded, names and versions
// kept for the file, volumes and encapsulations opened.
#include "firmware/Sections.h"

#include "bytes/LittleEndianFields.h"
#include "cli/Text.h"

namespace firmware {
namespace {

constexpr uint8_t kSectionCompression = 0x01;
constexpr uint8_t kSectionGuidDefined = 0x02;
constexpr uint8_t kSectionDisposable = 0x03;
constexpr uint8_t kSectionVersion = 0x14;
constexpr uint8_t kSectionUserInterface = 0x15;
constexpr uint8_t kSectionVolumeImage = 0x17;
constexpr uint64_t kLargeSize = 0xFFFFFF; // Size of a header followed by a 32-bit ExtendedSize

// A NUL-ended UTF-16LE string, as UTF-8; unpaired surrogates become '?'.
std::string Utf16Text(View Body) {
  std::string Text;
  for (uint64_t Offset = 0; Offset + 1 < Body.Size(); Offset += 2) {
    uint32_t Code = Body.Get<uint16_t>(Offset);
    if (Code == 0) {
      break;
    }
    if (Code >= 0xD800 && Code <= 0xDFFF) {
      uint32_t Low = Offset + 3 < Body.Size() ? Body.Get<uint16_t>(Offset + 2) : 0;
      if (Code > 0xDBFF || Low < 0xDC00 || Low > 0xDFFF) {
        Text += '?';
        continue;
      }
      Code = 0x10000 + ((Code - 0xD800) << 10) + (Low - 0xDC00);
      Offset += 2;
    }
    if (Code < 0x80) {
      Text += static_cast<char>(Code);
    } else if (Code < 0x800) {
      Text += static_cast<char>(0xC0 | (Code >> 6));
      Text += static_cast<char>(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
      Text += static_cast<char>(0xE0 | (Code >> 12));
      Text += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Text += static_cast<char>(0x80 | (Code & 0x3F));
    } else {
      Text += static_cast<char>(0xF0 | (Code >> 18));
      Text += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
      Text += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
      Text += static_cast<char>(0x80 | (Code & 0x3F));
    }
  }
  return Text;
}

// What keeping an image costs beyond its bytes: its path, names and headline.
constexpr uint64_t kImageSteps = 4096;

void RecordImage(Walk &State, View Body, uint8_t Type, FileContext &File) {
  if (!State.FirstVisit(Body, PartKind::Image) || !State.Spend(kImageSteps + Body.Size())) {
    return;
  }
  FoundImage Image;
  Image.File = File.Name;
  Image.FileType = File.Type;
  Image.SectionType = Type;
  Image.Body.assign(Body.Bytes().begin(), Body.Bytes().end());
  Image.Path = State.PathText();
  Image.Headline = pe::ReadHeadline(Image.Body);
  if (!Image.Headline.Ok()) {
    State.Problem(std::string(Type == kSectionTe ? "TE" : "PE32") +
                  " section holds no image it can read: " + Image.Headline.Error);
  }
  File.Images.push_back(State.Result.Images.size());
  State.Result.Images.push_back(std::move(Image));
}

void ReadSection(Walk &State, View Section, const SectionHeader &Header, unsigned Index,
                 FileContext &File) {
  View Body = Section.From(Header.HeaderSize);
  const std::string Number = "#" + std::to_string(Index);
  switch (Header.Type) {
  case kSectionPe32:
  case kSectionTe:
    if (Step Here{State, (Header.Type == kSectionTe ? "te" : "pe32") + Number}) {
      RecordImage(State, Body, Header.Type, File);
    }
    break;
  case kSectionUserInterface:
    File.UiName = File.UiName.empty() ? Utf16Text(Body) : File.UiName;
    break;
  case kSectionVersion:
    File.Version = File.Version.empty() ? Utf16Text(Body.From(2)) : File.Version;
    break;
  case kSectionVolumeImage:
    if (Step Here{State, "fv-image" + Number}) {
      ReadVolume(State, Body);
    }
    break;
  case kSectionDisposable:
    if (Step Here{State, "disposable" + Number}) {
      ReadSections(State, Body, File);
    }
    break;
  case kSectionCompression:
    ReadCompressed(State, Section, Header, Index, File);
    break;
  case kSectionGuidDefined:
    ReadGuidDefined(State, Section, Header, Index, File);
    break;
  default:
    break; // raw data, dependency expressions, legacy code: nothing to find in them
  }
}

} // namespace

SectionHeader ReadSectionHeader(View Rest) {
  SectionHeader Header;
  if (!Rest.Has(0, 4)) {
    return Header;
  }
  Header.Size = Rest.Get<uint32_t>(0) & 0xFFFFFF;
  Header.Type = Rest.Get<uint8_t>(3);
  Header.HeaderSize = 4;
  if (Header.Size == kLargeSize) {
    Header.HeaderSize = 8;
    Header.Size = Rest.Has(4, 4) ? Rest.Get<uint32_t>(4) : 0;
  }
  if (Header.Size < Header.HeaderSize || Header.Size > Rest.Size()) {
    Header.Size = 0;
  }
  return Header;
}

bool IsSectionList(View Data) {
  uint64_t Offset = 0;
  unsigned Count = 0;
  while (Data.Size() - Offset >= 4) {
    SectionHeader Header = ReadSectionHeader(Data.From(Offset));
    if (Header.Size == 0) {
      return false;
    }
    Offset = bytes::AlignUp(Offset + Header.Size, 4);
    Count++;
    if (Offset >= Data.Size()) {
      break;
    }
  }
  return Count != 0;
}

void ReadSections(Walk &State, View Sections, FileContext &File) {
  uint64_t Offset = 0;
  for (unsigned Index = 0; Sections.Size() > Offset && Sections.Size() - Offset >= 4; Index++) {
    View Rest = Sections.From(Offset);
    SectionHeader Header = ReadSectionHeader(Rest);
    if (Header.Size == 0) {
      State.Problem("section #" + std::to_string(Index) + " at " + cli::Hex(Offset) +
                    " has a size that does not fit the " + std::to_string(Rest.Size()) +
                    " bytes left: the rest of the sections are not read");
      return;
    }
    ReadSection(State, *Rest.Sub(0, Header.Size), Header, Index, File);
    Offset = bytes::AlignUp(Offset + Header.Size, 4);
  }
}

} // namespace firmware
