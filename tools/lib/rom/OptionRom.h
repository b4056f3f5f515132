// SPDX-License-Identifier: BSD-2-Clause
// Packing UEFI driver images into a PCI expansion ROM, and reading such a ROM back: the images
// it holds, their headers, and what is wrong with each.
#pragma once

#include "pe/PeImage.h"
#include "result/Result.h"
#include "rom/KnownDrivers.h"
#include "rom/RomLayout.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rom {

struct PackInput {
  std::string Name; // for messages
  std::vector<uint8_t> Bytes;
};

struct PackOptions {
  uint16_t VendorId = kDefaultVendorId;
  uint16_t DeviceId = 0;
};

struct PackResult {
  result::Result<std::vector<uint8_t>> Rom = std::vector<uint8_t>(); // or why it was not made
  std::vector<std::string> Notes; // rules an image breaks that do not stop packing it
};

// One expansion ROM image per input, in the order given, the last one flagged as such. Refuses
// inputs that are not PE32+ boot-service or runtime drivers for x86-64, and a ROM above 16 MiB;
// notes what would keep a sound ROM from working (PackAdvice).
PackResult Pack(const std::vector<PackInput> &Inputs, const PackOptions &Options);

// What the signatures of an EFI image say about its slot as the ROM holds it.
struct SlotSignature {
  size_t Signatures = 0;    // 0: the image is not signed
  bool HashMatches = false; // the hash the signatures sign is the slot's
  bool Checked = false;     // against a trusted certificate
  bool Verified = false;    // and one of them verifies with it
};

struct RomImage {
  uint64_t Offset = 0; // of the image's 0x55AA header in the ROM
  ExpansionRomHeader Header{};
  PciDataStructure30 Pcir{};
  uint64_t PeOffset = 0; // of the PE image in the ROM; with PeLength 0 when there is none
  uint64_t PeLength = 0;
  std::optional<pe::Image> Pe;  // its PE image's headers, when readable (decoded if compressed)
  std::vector<uint8_t> Decoded; // the PE image of an image stored compressed, decoded
  uint64_t StreamLength = 0;    // and the length of its compressed stream, header included
  bool PeSound = false;         // a PE32+ x86-64 driver whose header agrees with the ROM header
  bool PeUnchecked = false;     // compressed in a way not known: its PE header is not read
  Driver Kind = Driver::Other;  // which of the project's drivers the PE image is
  std::vector<std::string> Problems; // faults of this image's layout or PE header
  std::vector<std::string> Notes;    // rules its PE image breaks that firmware may still accept
  SlotSignature Signature;           // filled by CheckSlotSignatures

  bool Efi() const { return Pcir.CodeType == kCodeTypeEfi; }
  bool Compressed() const { return Header.CompressionType != kCompressionNone; }
  bool Last() const { return (Pcir.Indicator & kIndicatorLastImage) != 0; }
  uint64_t Length() const { return uint64_t{Pcir.ImageLength} * kUnitSize; }
  uint32_t ClassCode() const;
};

struct RomListing {
  std::vector<RomImage> Images;
  std::vector<std::string> Problems; // faults of the ROM as a whole
  std::vector<std::string> Notes;    // what keeps a sound ROM from being of use, or is odd
  uint64_t End = 0;                  // where the last image read ends
  uint64_t Decoded = 0;              // bytes the compressed images' headers promised, in all

  bool Sound() const;
};

// Walks the chain of images from the ROM's first byte to the one flagged last.
RomListing Read(std::span<const uint8_t> Rom);

// The PE image of an EFI image in the ROM, without the padding that packing added; decoded when
// the ROM holds it compressed.
std::vector<uint8_t> PeBytes(std::span<const uint8_t> Rom, const RomImage &Image);
// The bytes of an EFI image as the ROM stores them, from its PE offset to the end of its
// initialized part: compressed, and with the padding, if the ROM holds it so.
std::vector<uint8_t> StoredBytes(std::span<const uint8_t> Rom, const RomImage &Image);

} // namespace rom
