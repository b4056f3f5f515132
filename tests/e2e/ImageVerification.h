// SPDX-License-Identifier: BSD-2-Clause
// Loading image bytes with LoadImage from a buffer, as firmware loads a driver it found, and
// judging the result under Secure Boot: an image the firmware accepts must load (it is then
// unloaded again without being started), one it rejects must be refused with
// EFI_ACCESS_DENIED, no image handle, and nothing left behind.
#pragma once

#include "Report.h"

namespace e2e {

void CheckImageVerdict(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle, const UINT8 *Bytes,
                       UINTN Size, bool MustLoad, Report &Results);

} // namespace e2e
