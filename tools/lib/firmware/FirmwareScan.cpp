// SPDX-License-Identifier: BSD-2-Clause
#include "firmware/FirmwareScan.h"

#include "firmware/Containers.h"
#include "firmware/GopSignals.h"
#include "firmware/Walk.h"

namespace firmware {

void ReadContainer(Walk &State, View Data) {
  if (!State.FirstVisit(Data, PartKind::Container)) {
    return;
  }
  if (!ReadCapsule(State, Data) && !ReadFlashDescriptor(State, Data)) {
    ScanForVolumes(State, Data);
  }
}

ScanResult ScanFirmware(std::span<const uint8_t> File, const ScanLimits &Limits) {
  ScanResult Result;
  View Whole(File);
  Walk State(Result, Limits, Whole);
  Result.Formats = RecogniseVendorFormats(Whole);
  ReadContainer(State, Whole);
  State.Finish();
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
