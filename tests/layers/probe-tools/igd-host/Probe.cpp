// SPDX-License-Identifier: BSD-2-Clause
// A program that includes another program's header.
#include "igd-rom/IgdRom.h"
