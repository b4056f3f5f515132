// SPDX-License-Identifier: BSD-2-Clause
// Whole files from the volume the application was loaded from: the driver images and the
// runner's copies of the fw_cfg files and expectations.
#pragma once

#include "Protocol/SimpleFileSystem.h"
#include "Uefi/Uefi.h"

namespace e2e {

struct FILE_BYTES {
  UINT8 *Bytes; // pool memory, never freed: the application ends in a power-off
  UINTN Size;
};

// The root directory of the volume that holds ImageHandle's image.
EFI_STATUS OpenOwnVolume(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                         EFI_FILE_PROTOCOL **Root);

// Reads the whole file at Path. EFI_NOT_FOUND when it does not exist.
EFI_STATUS ReadWholeFile(EFI_BOOT_SERVICES *BootServices, EFI_FILE_PROTOCOL *Root,
                         const CHAR16 *Path, FILE_BYTES *File);

} // namespace e2e
