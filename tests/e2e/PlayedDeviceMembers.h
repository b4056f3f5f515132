// SPDX-License-Identifier: BSD-2-Clause
// The PCI I/O members of a played device beyond its configuration space and location.
#pragma once

#include "PlayedPciDevice.h"

namespace e2e {

PLAYED_PCI_DEVICE *PlayedDeviceOf(EFI_PCI_IO_PROTOCOL *This);

// Sets every member but Pci and GetLocation.
void SetPlayedMembers(EFI_PCI_IO_PROTOCOL *PciIo);

} // namespace e2e
