// SPDX-License-Identifier: BSD-2-Clause
// The device that stands in for the IGD's configuration space at the real 00:02.0 on q35 (a
// pci-testdev, whose dword at 0xFC is writable): the application gives it the ASLS that
// Quorvel wrote on the played IGD, so that GetVbtData, which reads the real 00:02.0, finds the
// OpRegion copy. The drivers never do this; on real hardware the IGD itself holds ASLS.
#pragma once

#include "Report.h"

namespace e2e {

// Writes Asls through configuration mechanism 1 (ports 0xCF8 and 0xCFC) and reads it back;
// FALSE when the stand-in did not keep it.
bool GiveStandInAsls(EFI_BOOT_SERVICES *BootServices, UINT32 Asls, Report &Results);

// Reads of the stand-in's dwords 0xF8 and 0xF4, which nothing else reads: a trace of QEMU's
// configuration accesses (pci_cfg_read) shows between them what the drivers read while the
// application connected the played IGD.
void MarkConnectStart(EFI_BOOT_SERVICES *BootServices);
void MarkConnectEnd(EFI_BOOT_SERVICES *BootServices);

} // namespace e2e
