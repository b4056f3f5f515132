// SPDX-License-Identifier: BSD-2-Clause
// A program may include its own headers and the libraries'.
#include "igd-rom/IgdRom.h"
#include "rom/Probe.h"
