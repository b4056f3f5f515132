// SPDX-License-Identifier: BSD-2-Clause
// The lines Quorvel's arrival handler must have written to COM1, named on the debug console as
// "quorvel-line: <line>" in the order the devices were handled. The application cannot read
// COM1; the runner compares these with what arrived there, after the entry's line, which it
// knows from the scenario.
#pragma once

#include "PlayedPciDevice.h"

namespace e2e {

// "... <address> 8086:<device> class 0x<class>": a recognised device.
void PutQuorvelDeviceLine(const PLAYED_DEVICE_SPEC &Device);
// "... <address> <What> at 0x<address> size 0x<bytes>, <Register> 0x<offset> written".
void PutQuorvelPlacedLine(const PLAYED_DEVICE_SPEC &Device, const char *What, UINT64 Address,
                          UINT64 Bytes, const char *Register, UINT32 Offset);

} // namespace e2e
