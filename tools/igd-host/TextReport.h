// SPDX-License-Identifier: BSD-2-Clause
// igd-host check's report for people: the facts, the verdict, the steps and the lines, wrapped
// to 100 columns.
#pragma once

#include "igd-host/HostRecord.h"

#include <ostream>

namespace igdhost {

void PrintText(const HostRecord &Record, std::ostream &Out);

} // namespace igdhost
