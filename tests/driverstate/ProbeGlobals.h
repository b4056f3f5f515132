// SPDX-License-Identifier: BSD-2-Clause
// The globals header of the probes: it declares mDeclared and nothing else, as a driver's globals
// header would before someone adds the next global.
#pragma once

#include "Uefi/Types.h"

extern UINTN mDeclared;
