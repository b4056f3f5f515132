// SPDX-License-Identifier: BSD-2-Clause
// Numbers in the machine's fault and halt messages: hexadecimal with 0x, as addresses and
// ports are read in a debugger.
#pragma once

#include "Uefi/Types.h"

#include <cstdio>
#include <string>

namespace sim {

inline std::string Hex(UINT64 Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%#llx", static_cast<unsigned long long>(Value));
  return Text;
}

} // namespace sim
