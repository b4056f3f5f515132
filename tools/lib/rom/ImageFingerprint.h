// SPDX-License-Identifier: BSD-2-Clause
// How igd-rom try tells which of a ROM's images the firmware loaded: FNV-1a over the PE
// image's section table. The loader copies the headers as the file has them (it rewrites only
// the image base), so the end-to-end test application, which reads a loaded image's headers,
// and igd-rom, which reads the ROM's, get the same number.
#pragma once

// The C header, which a freestanding build has too.
#include <stdint.h>

namespace rom {

constexpr uint32_t SectionTableFingerprint(const uint8_t *Table, uint64_t Length) {
  uint32_t Hash = 0x811C9DC5;
  for (uint64_t Index = 0; Index < Length; Index++) {
    Hash = (Hash ^ Table[Index]) * 0x01000193;
  }
  return Hash;
}

constexpr uint8_t kFingerprintSample[] = {1, 2, 3};
static_assert(SectionTableFingerprint(kFingerprintSample, 3) == 0x56CF37AB);

} // namespace rom
