// SPDX-License-Identifier: BSD-2-Clause
#include "CostTiming.h"

#include "ArrivalTiming.h"
#include "ImageTiming.h"
#include "Processor.h"

namespace e2e {
namespace {

constexpr UINTN kCalibrations = 5;
constexpr UINTN kCalibrationMicroseconds = 100000;

// Stall waits on the platform's timer, which QEMU runs on the host's clock: the ticks counted
// over a known wait give the counter's rate, and the samples' spread says how steady it is.
void Calibrate(EFI_BOOT_SERVICES *BootServices) {
  for (UINTN Index = 0; Index < kCalibrations; Index++) {
    UINT64 Start = CpuReadTimeStampCounter();
    BootServices->Stall(kCalibrationMicroseconds);
    UINT64 Ticks = CpuReadTimeStampCounter() - Start;
    Put("time: calibration ");
    PutDec(Ticks);
    Put(" ");
    PutDec(kCalibrationMicroseconds);
    End();
  }
}

} // namespace

void PutSample(const char *Series, UINT64 Ticks) {
  Put("time: ");
  Put(Series);
  Put(" ");
  PutDec(Ticks);
  End();
}

void MeasureCosts(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle, EFI_FILE_PROTOCOL *Root,
                  const EXPECTATIONS &Expected, Report &Results) {
  DRIVER_IMAGES Images = {};
  if (!ReadDriverImages(BootServices, Root, &Images, Results)) {
    return;
  }
  Calibrate(BootServices);
  // The installations without Quorvel first, then with exactly one Quorvel running: every
  // further Quorvel image would answer each installation too.
  TimeInstallations(BootServices, Expected, false, Results);
  if (!StartOneQuorvel(BootServices, ImageHandle, Images, Results)) {
    return;
  }
  TimeInstallations(BootServices, Expected, true, Results);
  TimeImageRounds(BootServices, ImageHandle, Images, Expected.Repetitions, Results);
}

} // namespace e2e
