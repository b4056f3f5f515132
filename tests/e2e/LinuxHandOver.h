// SPDX-License-Identifier: BSD-2-Clause
// The hand-over to Linux: after its own checks the application starts the kernel on its
// volume (\linux\vmlinuz) through the kernel's EFI stub, as a boot manager would, with the
// placements on the command line. The initramfs's check then looks at the same memory from the
// operating system's side and reports on the debug console itself.
#pragma once

#include "Expectations.h"
#include "Placements.h"
#include "Protocol/SimpleFileSystem.h"
#include "Report.h"

namespace e2e {

// Reads and loads the kernel and gives it its command line and the application's own volume
// (where its stub finds the initramfs). For LINUX_CONTROL the placements are first replaced by
// addresses the drivers did not place. Returns the kernel's image handle, or null after a
// failed line.
EFI_HANDLE PrepareLinux(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                        EFI_FILE_PROTOCOL *Root, const EXPECTATIONS &Expected,
                        const PLACEMENTS &Placed, Report &Results);

// Starts the kernel, which does not come back when it boots; when StartImage returns all the
// same, says so on a failed line.
void StartLinux(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE Kernel);

} // namespace e2e
