// SPDX-License-Identifier: BSD-2-Clause
// The VM's own PCI functions, found by their place among the firmware's PCI I/O handles.
#pragma once

#include "Protocol/PciIo.h"

namespace e2e {

// The handle of device DeviceNumber, function 0, on bus 0 of segment 0, with its PCI I/O
// instance in PciIo; null when there is none.
EFI_HANDLE FindPciDevice(EFI_BOOT_SERVICES *BootServices, UINT64 DeviceNumber,
                         EFI_PCI_IO_PROTOCOL **PciIo);

} // namespace e2e
