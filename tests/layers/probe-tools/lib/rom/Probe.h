// SPDX-License-Identifier: BSD-2-Clause
// A library header that includes a program's header.
#pragma once
#include "igd-rom/IgdRom.h"
