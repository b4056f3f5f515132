// SPDX-License-Identifier: BSD-2-Clause
// Quorvel's arrival handler, timed: a played device is installed, the handler runs inside the
// installation (its notification is dispatched before InstallProtocolInterface returns), and
// the device notes the counter at each configuration write it gets. Then the device is
// uninstalled and what Quorvel placed for it freed, so that the repetitions do not fill memory
// and no later Quorvel image finds the device.
#pragma once

#include "Expectations.h"
#include "Report.h"

namespace e2e {

// Expected.Repetitions installations of each kind of device in turn: the IGD at 00:02.0 (OpRegion
// copy and stolen memory), an Intel VGA device at 01:00.0 (OpRegion copy) and another vendor's
// VGA device (ignored). Series "install-KIND" (to the installation's return) and, with Quorvel
// running, "arrival-KIND" (to the last write); without Quorvel the install series end in
// "-before". QuorvelRunning says which, and what writes each device must get.
void TimeInstallations(EFI_BOOT_SERVICES *BootServices, const EXPECTATIONS &Expected,
                       bool QuorvelRunning, Report &Results);

} // namespace e2e
