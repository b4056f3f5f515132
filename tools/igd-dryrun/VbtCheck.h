// SPDX-License-Identifier: BSD-2-Clause
// What a graphics output driver receives from GetVbtData, judged as one judges a VBT: its
// header signature "$VBT", its size, the BDB header it points at (signature "BIOS_DATA_BLOCK"
// and version), and where in the OpRegion file the copy came from and whether Vantrel had to
// repair its checksum.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace igddryrun {

struct VbtFacts {
  bool Usable = false;
  std::string Problem;     // why a graphics output driver would reject it, when it would
  std::string Description; // "4096 bytes from mailbox 4, signature "$VBT", BDB version 228"
  std::string Checksum;    // what Vantrel did to the checksum byte; empty when there is none
};

// Copy is the VBT handed out (its reported size); OpRegion the file's bytes.
VbtFacts CheckVbt(std::span<const uint8_t> Copy, std::span<const uint8_t> OpRegion);

} // namespace igddryrun
