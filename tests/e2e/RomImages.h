// SPDX-License-Identifier: BSD-2-Clause
// The images the firmware loaded from a device's option ROM: each is watched (DriverCalls.h)
// and described on one "image:" line, with the PE header fields by which a reader on the host
// tells which of the ROM's images it is.
#pragma once

#include "Report.h"

namespace e2e {

// Every loaded image whose device is bus 0's device RomDevice, function 0; returns how many
// there were.
UINTN WatchRomImages(EFI_BOOT_SERVICES *BootServices, UINT64 RomDevice);

} // namespace e2e
