// SPDX-License-Identifier: BSD-2-Clause
#include "rom/PackAdvice.h"

#include "cli/Text.h"
#include "firmware/GopSignals.h"
#include "rom/KnownDrivers.h"

#include <algorithm>

namespace rom {
namespace {

std::string Named(const std::vector<PackInput> &Inputs, size_t Index) {
  return Inputs[Index].Name + " (image " + std::to_string(Index) + ")";
}

// The first image that is neither Quorvel nor Vantrel (the graphics output driver, as a rule)
// must come after both.
void CheckOrder(const std::vector<PackInput> &Inputs, const std::vector<Driver> &Kinds,
                std::vector<std::string> &Advice) {
  for (size_t Other = 0; Other < Kinds.size(); Other++) {
    if (Kinds[Other] != Driver::Other) {
      continue;
    }
    for (size_t Later = Other + 1; Later < Kinds.size(); Later++) {
      if (Kinds[Later] != Driver::Other) {
        Advice.push_back(Named(Inputs, Other) + " comes before " + DriverName(Kinds[Later]) + ", " +
                         Named(Inputs, Later) +
                         ": firmware starts the images in this order, so a graphics output "
                         "driver would find no OpRegion or no VBT protocol yet; pack Quorvel, "
                         "Vantrel, then the graphics output driver");
        return;
      }
    }
    return;
  }
}

// The drivers only prepare the IGD for a graphics output driver; a ROM of them alone lights
// nothing up.
void CheckGraphicsDriver(const std::vector<Driver> &Kinds, std::vector<std::string> &Advice) {
  if (std::find(Kinds.begin(), Kinds.end(), Driver::Other) == Kinds.end()) {
    Advice.push_back("every image is Quorvel or Vantrel, so the ROM holds no graphics output "
                     "driver and firmware shows no picture on the IGD: pack the GOP driver "
                     "last");
  }
}

// An image that uses the graphics output protocol or shows another sign of a GOP driver.
bool GraphicsDriver(const PackInput &Input) {
  firmware::FoundImage Image;
  Image.Body = Input.Bytes;
  return !firmware::GopSignals(Image).empty();
}

// A graphics output driver packed without Quorvel finds no OpRegion or stolen memory, and
// without Vantrel no VBT protocol. A ROM of other drivers, or one that holds neither, is none
// of these tools' business.
void CheckPresence(const std::vector<PackInput> &Inputs, const std::vector<Driver> &Kinds,
                   std::vector<std::string> &Advice) {
  bool Ours = std::find_if(Kinds.begin(), Kinds.end(),
                           [](Driver Kind) { return Kind != Driver::Other; }) != Kinds.end();
  bool Graphics = false;
  for (size_t Index = 0; Index < Inputs.size(); Index++) {
    Graphics = Graphics || (Kinds[Index] == Driver::Other && GraphicsDriver(Inputs[Index]));
  }
  if (!Graphics && !Ours) {
    return;
  }
  if (std::find(Kinds.begin(), Kinds.end(), Driver::Quorvel) == Kinds.end()) {
    Advice.push_back("the ROM holds no Quorvel, so a GOP driver in it finds no OpRegion and no "
                     "stolen memory set up: pack Quorvel.efi first");
  }
  if (std::find(Kinds.begin(), Kinds.end(), Driver::Vantrel) == Kinds.end()) {
    Advice.push_back("the ROM holds no Vantrel, so a GOP driver in it finds no VBT protocol: "
                     "pack Vantrel.efi before the GOP driver");
  }
}

void CheckRepeats(const std::vector<PackInput> &Inputs, const std::vector<Driver> &Kinds,
                  std::vector<std::string> &Advice) {
  for (size_t Later = 1; Later < Inputs.size(); Later++) {
    for (size_t Earlier = 0; Earlier < Later; Earlier++) {
      if (Inputs[Earlier].Bytes == Inputs[Later].Bytes) {
        Advice.push_back(Named(Inputs, Later) + " is the same image as " + Named(Inputs, Earlier) +
                         ": firmware would start it twice");
        break;
      }
      if (Kinds[Later] != Driver::Other && Kinds[Later] == Kinds[Earlier]) {
        Advice.push_back(Named(Inputs, Later) + " is a second " + DriverName(Kinds[Later]) +
                         " after " + Named(Inputs, Earlier) + ": firmware would start both");
        break;
      }
    }
  }
}

} // namespace

std::vector<std::string> PackAdvice(const std::vector<PackInput> &Inputs,
                                    const std::vector<pe::Image> &Images,
                                    const PackOptions &Options) {
  std::vector<Driver> Kinds;
  Kinds.reserve(Images.size());
  for (const pe::Image &Image : Images) {
    Kinds.push_back(Recognise(Image));
  }
  std::vector<std::string> Advice;
  CheckOrder(Inputs, Kinds, Advice);
  CheckGraphicsDriver(Kinds, Advice);
  CheckPresence(Inputs, Kinds, Advice);
  CheckRepeats(Inputs, Kinds, Advice);
  if (Options.VendorId != kDefaultVendorId) {
    Advice.push_back("vendor " + cli::Hex(Options.VendorId, 4) +
                     " is not Intel's 0x8086: firmware that matches a ROM's ids against its "
                     "device would not run this ROM for an Intel IGD");
  }
  return Advice;
}

} // namespace rom
