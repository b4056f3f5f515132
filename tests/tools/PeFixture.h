// SPDX-License-Identifier: BSD-2-Clause
// Small PE32+ images built byte by byte, for the tools that read and pack driver images.
#pragma once

#include <cstdint>
#include <vector>

namespace fixtures {

struct PeSpec {
  uint16_t Machine = 0x8664;
  uint16_t Subsystem = 11;      // boot-service driver
  uint32_t CodeSize = 0x100;    // bytes of the one code section
  uint8_t Seed = 0x5A;          // varies the code bytes
  bool WritableCode = false;    // makes the code section writable and executable
  const char *Export = nullptr; // exports the entry point under this name, as a driver does
};

// A PE32+ image with one executable .text section that holds the entry point, file-aligned to
// 0x200 bytes, with no relocations and no imports; with Export, the section ends in an export
// directory that names the entry point.
std::vector<uint8_t> MakePe(const PeSpec &Spec);

} // namespace fixtures
