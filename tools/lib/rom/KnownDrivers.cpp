// SPDX-License-Identifier: BSD-2-Clause
#include "rom/KnownDrivers.h"

#include <algorithm>

namespace rom {
namespace {

// Recognises an image by one export that has both the expected name and the entry point's address,
// so the name at another address does not count.
bool ExportsEntryAs(const pe::Image &Image, const std::string &Name) {
  return std::any_of(Image.Exports.begin(), Image.Exports.end(), [&](const pe::Export &One) {
    return One.Name == Name && One.Rva == Image.EntryPoint;
  });
}

} // namespace

Driver Recognise(const pe::Image &Image) {
  if (Image.Subsystem != pe::kSubsystemEfiBootServiceDriver) {
    return Driver::Other;
  }
  for (Driver Kind : {Driver::Quorvel, Driver::Vantrel}) {
    // For Quorvel this looks for "QuorvelEntryPoint", so changing the text DriverName returns also
    // changes what is recognised.
    if (ExportsEntryAs(Image, DriverName(Kind) + "EntryPoint")) {
      return Kind;
    }
  }
  return Driver::Other;
}

std::string DriverName(Driver Kind) {
  switch (Kind) {
  case Driver::Quorvel:
    return "Quorvel";
  case Driver::Vantrel:
    return "Vantrel";
  default:
    // Driver::Other ends here, and Recognise never looks it up.
    return {};
  }
}

} // namespace rom
