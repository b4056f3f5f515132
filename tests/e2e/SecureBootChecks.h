// SPDX-License-Identifier: BSD-2-Clause
// The Secure Boot part of a run: that the firmware enforces it, that the images it must refuse
// are refused without a trace, and that the EFI images of a device's option ROM verify or not,
// slot by slot, as their bytes lie in the ROM.
#pragma once

#include "Expectations.h"
#include "Report.h"
#include "Uefi/Uefi.h"

namespace e2e {

// SecureBoot reads 1 and SetupMode 0: db, KEK and PK are enrolled and images are checked.
void CheckSecureBootEnforced(EFI_RUNTIME_SERVICES *RuntimeServices, Report &Results);

// Each of the expectations' "refuse" files, from \sb\ of the volume.
void CheckRefusedFiles(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                       EFI_FILE_PROTOCOL *Root, const EXPECTATIONS &Expected, Report &Results);

// Each EFI image of the option ROM of the expectations' device, loaded from the firmware's
// copy of the ROM (PciIo->RomImage).
void CheckRomSlots(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                   const EXPECTATIONS &Expected, Report &Results);

} // namespace e2e
