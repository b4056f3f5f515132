// SPDX-License-Identifier: BSD-2-Clause
#pragma once

#include "Report.h"

#include <cstdio>
#include <string>

// What the application's pieces wrote since the last call, and forgets it.
std::string TakeNativeConsole();
