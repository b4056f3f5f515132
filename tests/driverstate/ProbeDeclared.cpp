// SPDX-License-Identifier: BSD-2-Clause
// A module global done right: at file scope, zero at load, declared in the globals header.
#include "ProbeGlobals.h"

UINTN mDeclared;
