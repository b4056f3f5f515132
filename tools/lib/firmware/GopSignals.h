// SPDX-License-Identifier: BSD-2-Clause
// What makes an image of a firmware file look like the graphics output (GOP) driver a user is
// after, and the choice of that one image for a ROM.
#pragma once

#include "firmware/FirmwareScan.h"

#include <optional>
#include <string>
#include <vector>

namespace firmware {

// The signals, by the names scan prints:
//   intel-gop-guid  the file GUID of Intel's GOP driver in open firmware builds
//   gop-name        a user interface name with "Gop" in it ("IntelGopDriver")
//   intel-gop-text  the UTF-16 string "Intel(R) GOP Driver" in the image
//   vantrel-guid    VANTREL_PROTOCOL's GUID in the image: it will ask Vantrel for the VBT
//   gop-guid        the graphics output protocol's GUID in the image: it produces or uses one
std::vector<std::string> GopSignals(const FoundImage &Image);

// Signals that point at a GOP driver itself; gop-guid alone does not, since every console and
// boot-logo driver uses the protocol too.
bool GopCandidate(const FoundImage &Image);

struct GopChoice {
  const FoundImage *Chosen = nullptr;
  std::string Refusal;                    // why none was taken
  std::vector<const FoundImage *> Listed; // the images a user may choose from instead
};

// Takes the one x86-64 boot-service driver image that the signals point at (copies with the
// same bytes count as one), or the one in the file named Wanted.
GopChoice ChooseGop(const ScanResult &Scan, const std::optional<Guid> &Wanted);

} // namespace firmware
