// SPDX-License-Identifier: BSD-2-Clause
// What the drivers cost inside the firmware, measured with the time-stamp counter in one boot
// (expectation "drivers time"): each driver's LoadImage and StartImage next to those of the
// empty driver, loaded the same way from the same volume, and each run of Quorvel's arrival
// handler, from installing a played device to the last configuration write it gets, next to
// the same installation before Quorvel was loaded. Every sample is one line on the debug
// console, "time: SERIES TICKS", as many per series as the expectations' repetitions, and the
// counter's rate is measured against the firmware's
// Stall, "time: calibration TICKS MICROSECONDS"; bench/run makes medians, spreads and
// microseconds of them. The application checks what each step must have done, never a time.
#pragma once

#include "Expectations.h"
#include "Protocol/SimpleFileSystem.h"
#include "Report.h"

namespace e2e {

void MeasureCosts(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle, EFI_FILE_PROTOCOL *Root,
                  const EXPECTATIONS &Expected, Report &Results);

// One sample line.
void PutSample(const char *Series, UINT64 Ticks);

} // namespace e2e
