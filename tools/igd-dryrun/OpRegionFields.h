// SPDX-License-Identifier: BSD-2-Clause
// The fields of an OpRegion file that decide where GetVbtData looks for the VBT, read as the
// drivers see them: bytes past the file's end read as the zeros that Quorvel's copy holds there.
#pragma once

#include <cstdint>
#include <span>

namespace igddryrun {

struct OpRegionFields {
  uint64_t Rvda = 0;
  uint32_t Rvds = 0;
  uint16_t MailboxVbtSize = 0;

  bool NamesRawVbt() const { return Rvda != 0 && Rvds != 0; }
};

OpRegionFields ReadFields(std::span<const uint8_t> OpRegion);

// A little-endian field of Width bytes at Offset; the bytes past the end count as zeros.
uint64_t FieldAt(std::span<const uint8_t> Bytes, uint64_t Offset, unsigned Width);

} // namespace igddryrun
