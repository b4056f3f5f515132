// SPDX-License-Identifier: BSD-2-Clause
// The kernel's command line, as the LoadOptions of its EFI stub: where the initramfs lies on
// the application's volume, a quiet serial console, /dev/mem opened to ACPI NVS (iomem=relaxed:
// the strict default refuses it), a panic that ends the machine at once instead of hanging it,
// no self-tests of the kernel's cryptography (a quarter of a second under emulation, and
// nothing the check uses), and the placements for the initramfs's check. The kernel passes the
// parameters it does not know to init as environment variables:
//   igd_asls=0x...[,0x...]   each OpRegion copy's address
//   igd_opregion_size=0x...  the bytes of etc/igd-opregion each copy holds
//   igd_bdsm=0x...           the stolen memory's base
//   igd_stolen_size=0x...    its size in bytes
// A placement that was not made is left out.
#pragma once

#include "Placements.h"

namespace e2e {

constexpr UINTN KERNEL_COMMAND_LINE_CAPACITY = 512;

struct KERNEL_COMMAND_LINE {
  CHAR16 Text[KERNEL_COMMAND_LINE_CAPACITY]; // NUL-terminated UCS-2
  UINTN Length;                              // characters before the NUL
  bool Overflowed;                           // something did not fit; the text is cut
};

void BuildKernelCommandLine(const PLACEMENTS &Placed, KERNEL_COMMAND_LINE *Line);

} // namespace e2e
