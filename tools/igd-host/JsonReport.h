// SPDX-License-Identifier: BSD-2-Clause
// igd-host check --json: the same record as one JSON object, for scripts and hook scripts.
#pragma once

#include "igd-host/HostRecord.h"

#include <ostream>

namespace igdhost {

void PrintJson(const HostRecord &Record, std::ostream &Out);

} // namespace igdhost
