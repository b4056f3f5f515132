// SPDX-License-Identifier: BSD-2-Clause
// Update capsules: EFI_CAPSULE_HEADER with a firmware image as its body, the firmware
// management protocol's capsule and its payloads, and AMI's Aptio capsule.
#include "cli/Text.h"
#include "firmware/Containers.h"

#include <set>

namespace firmware {
namespace {

constexpr uint64_t kCapsuleHeaderSize = 28;
constexpr uint64_t kAptioHeaderSize = 0x20;
// No capsule carries more payloads than this; a count beyond it is not worth a walk each.
constexpr uint32_t kMaxFmpItems = 64;

// Capsules whose body is the firmware image itself: the UEFI standard's, Intel's, Lenovo's.
constexpr Guid kImageCapsules[] = {
    Guid::Of(0x3B6686BD, 0x0D76, 0x4030, {0xB7, 0x0E, 0xB5, 0x51, 0x9E, 0x2F, 0xC5, 0xA0}),
    Guid::Of(0x539182B9, 0xABB5, 0x4391, {0xB6, 0x9A, 0xE3, 0xA9, 0x43, 0xF7, 0x2F, 0xCC}),
    Guid::Of(0xE20BAFD3, 0x9914, 0x4F4F, {0x95, 0x37, 0x31, 0x29, 0xE0, 0x90, 0xEB, 0x3C}),
    Guid::Of(0x25B5FE76, 0x8243, 0x4A5C, {0xA9, 0xBD, 0x7E, 0xE3, 0x24, 0x61, 0x98, 0xB5}),
};
constexpr Guid kFmpCapsule =
    Guid::Of(0x6DCBD5ED, 0xE82D, 0x4C44, {0xBD, 0xA1, 0x71, 0x94, 0x19, 0x9A, 0xD9, 0x2A});
constexpr Guid kAptioCapsules[] = {
    Guid::Of(0x4A3CA68B, 0x7723, 0x48FB, {0x80, 0x3D, 0x57, 0x8C, 0xC1, 0xFE, 0xC4, 0x4D}),
    Guid::Of(0x14EEBB90, 0x890A, 0x43DB, {0xAE, 0xD1, 0x5D, 0x3C, 0x45, 0x88, 0xA4, 0x18}),
};
constexpr uint16_t kWinCertTypeGuid = 0x0EF1;

// The capsule's own bytes: its header's image size, or what the file holds of it.
std::optional<View> CapsuleBytes(Walk &State, View Data, uint64_t HeaderSize) {
  uint64_t ImageSize = Data.Get<uint32_t>(0x18);
  if (HeaderSize < kCapsuleHeaderSize || HeaderSize > ImageSize) {
    State.Problem("capsule header size " + std::to_string(HeaderSize) +
                  " does not fit its image size " + std::to_string(ImageSize));
    return std::nullopt;
  }
  if (ImageSize > Data.Size()) {
    State.Problem("the capsule claims " + std::to_string(ImageSize) + " bytes, but only " +
                  std::to_string(Data.Size()) + " are there: the file is cut short");
    ImageSize = Data.Size();
  }
  return Data.Sub(0, ImageSize);
}

// An authenticated payload starts with a monotonic count and a WIN_CERTIFICATE_UEFI_GUID; the
// image follows the certificate.
View PastAuthentication(View Image) {
  if (!Image.Has(8, 8) || Image.Get<uint16_t>(14) != kWinCertTypeGuid) {
    return Image;
  }
  uint64_t Length = Image.Get<uint32_t>(8);
  return Length >= 8 && Image.Has(8, Length) ? Image.From(8 + Length) : Image;
}

void ReadFmpPayload(Walk &State, View Item) {
  if (!Item.Has(0, 0x20)) {
    State.Problem("the payload header is cut short");
    return;
  }
  uint32_t Version = Item.Get<uint32_t>(0);
  uint64_t HeaderSize = Version >= 3 ? 0x30 : Version == 2 ? 0x28 : 0x20;
  std::optional<View> Image = Item.Sub(HeaderSize, Item.Get<uint32_t>(0x18));
  if (!Image) {
    State.Problem("the payload's image size " + std::to_string(Item.Get<uint32_t>(0x18)) +
                  " runs past the capsule");
    return;
  }
  ReadContainer(State, PastAuthentication(*Image));
}

void ReadFmpCapsule(Walk &State, View Body) {
  if (!Body.Has(0, 8)) {
    State.Problem("the firmware management header is cut short");
    return;
  }
  uint32_t Drivers = Body.Get<uint16_t>(4);
  uint32_t Payloads = Body.Get<uint16_t>(6);
  if (Payloads > kMaxFmpItems || !Body.Has(8, uint64_t{Drivers + Payloads} * 8)) {
    State.Problem("the firmware management header lists " + std::to_string(Drivers) +
                  " drivers and " + std::to_string(Payloads) +
                  " payloads, more than it can hold: not read");
    return;
  }
  std::set<uint64_t> Seen;
  for (uint32_t Index = 0; Index < Payloads; Index++) {
    uint64_t Offset = Body.Get<uint64_t>(8 + uint64_t{Drivers + Index} * 8);
    if (Step Here{State, "fmp-payload#" + std::to_string(Index)}) {
      if (Offset >= Body.Size()) {
        State.Problem("the payload's offset " + cli::Hex(Offset) + " lies past the capsule");
      } else if (!Seen.insert(Offset).second) {
        State.Problem("the payload's offset " + cli::Hex(Offset) +
                      " is an earlier payload's: not read again");
      } else {
        ReadFmpPayload(State, Body.From(Offset));
      }
    }
  }
}

void ReadAptioCapsule(Walk &State, View Capsule) {
  uint64_t ImageOffset = Capsule.Get<uint16_t>(0x1C);
  if (ImageOffset == 0 || ImageOffset > Capsule.Size()) {
    State.Problem("the Aptio capsule's image offset " + cli::Hex(ImageOffset) + " lies outside it");
    return;
  }
  ReadContainer(State, Capsule.From(ImageOffset));
}

} // namespace

bool ReadCapsule(Walk &State, View Data) {
  if (!Data.Has(0, kCapsuleHeaderSize)) {
    return false;
  }
  Guid Name = Guid::At(Data.Bytes());
  bool Aptio = OneOf(Name, kAptioCapsules);
  if (!OneOf(Name, kImageCapsules) && Name != kFmpCapsule && !Aptio) {
    return false;
  }
  std::string Kind = Aptio ? "aptio-capsule" : Name == kFmpCapsule ? "fmp-capsule" : "capsule";
  Step Here{State, Kind};
  if (!Here) {
    return true;
  }
  State.Container(Kind + " " + Name.Text());
  uint64_t HeaderSize = Data.Get<uint32_t>(0x10);
  if (Aptio && !Data.Has(0, kAptioHeaderSize)) {
    State.Problem("the Aptio capsule header is cut short");
    return true;
  }
  std::optional<View> Capsule = CapsuleBytes(State, Data, HeaderSize);
  if (!Capsule) {
    return true;
  }
  if (Aptio) {
    ReadAptioCapsule(State, *Capsule);
  } else if (Name == kFmpCapsule) {
    ReadFmpCapsule(State, Capsule->From(HeaderSize));
  } else {
    ReadContainer(State, Capsule->From(HeaderSize));
  }
  return true;
}

} // namespace firmware
