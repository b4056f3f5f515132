// SPDX-License-Identifier: BSD-2-Clause
// What Vantrel publishes: its protocol, found by GUID the way the graphics driver finds it,
// and the answers of its operations on this machine. Its serial lines go to COM1, which the
// runner reads.
#pragma once

#include "Expectations.h"
#include "Report.h"

namespace e2e {

void CheckVantrelProtocol(EFI_BOOT_SERVICES *BootServices, const EXPECTATIONS &Expected,
                          Report &Results);

} // namespace e2e
