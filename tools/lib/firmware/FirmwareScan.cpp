// SPDX-License-Identifier: BSD-2-Clause
#include "firmware/FirmwareScan.h"

#include "firmware/Containers.h"
#include "firmware/GopSignals.h"
#include "firmware/Walk.h"

namespace firmware {

void ReadContainer(Walk &State, View Data) {
  if (!ReadCapsule(State, Data) && !ReadFlashDescriptor(State, Data)) {
    ScanForVolumes(State, Data);
  }
}

ScanResult ScanFirmware(std::span<const uint8_t> File, const ScanLimits &Limits) {
  ScanResult Result;
  Walk State(Result, Limits);
  View Whole(File);
  Result.Formats = RecogniseVendorFormats(Whole);
  ReadContainer(State, Whole);
  if (Result.Volumes == 0) {
    std::string Executable = ExecutableAdvice(Whole);
    if (!Executable.empty()) {
      Result.Formats.push_back(Executable);
    }
  }
  for (FoundImage &Image : Result.Images) {
    Image.Signals = GopSignals(Image);
  }
  return Result;
}

} // namespace firmware
