// SPDX-License-Identifier: BSD-2-Clause
// The firmware volume header (EFI_FIRMWARE_VOLUME_HEADER) and the checks that tell a real one
// from bytes that merely hold its signature.
#pragma once

#include "bytes/View.h"
#include "firmware/Guid.h"

#include <cstdint>
#include <string>

namespace firmware {

using bytes::View;

constexpr uint64_t kVolumeSignatureOffset = 0x28;
constexpr uint32_t kVolumeSignature = 0x4856465F; // "_FVH"
constexpr uint64_t kVolumeMinHeader = 0x48;

struct VolumeHeader {
  Guid FileSystem;
  uint64_t Length = 0; // FvLength, the header included
  uint32_t Attributes = 0;
  uint16_t HeaderLength = 0;
  uint16_t ExtHeaderOffset = 0;
  uint8_t Revision = 0;

  bool ErasedIsOnes() const { return (Attributes & 0x800) != 0; } // EFI_FVB2_ERASE_POLARITY
  uint8_t ErasedByte() const { return ErasedIsOnes() ? 0xFF : 0x00; }
};

struct VolumeCheck {
  VolumeHeader Header;
  std::string Fault;         // why this is no volume header; empty when it is one
  bool Truncated = false;    // FvLength runs past the bytes there are
  uint64_t CheckedBytes = 0; // header bytes read to decide
};

// Reads the header at the start of Data and checks it in the order that rejects false hits
// cheaply first. A volume that runs past Data is reported as truncated, not refused.
VolumeCheck CheckVolumeHeader(View Data);

} // namespace firmware
