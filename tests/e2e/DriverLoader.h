// SPDX-License-Identifier: BSD-2-Clause
// Loads a driver image from the application's volume and starts it, as the DXE dispatcher
// would: LoadImage from a buffer, then StartImage, whose result is the entry point's status.
#pragma once

#include "Protocol/SimpleFileSystem.h"
#include "Report.h"

namespace e2e {

// Returns the entry point's status; a failure to read or load the image is reported as a
// failed line and returned as it came.
EFI_STATUS LoadAndStartDriver(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                              EFI_FILE_PROTOCOL *Root, const CHAR16 *Path, const char *Name,
                              Report &Results);

} // namespace e2e
