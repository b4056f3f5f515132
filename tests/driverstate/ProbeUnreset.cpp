// SPDX-License-Identifier: BSD-2-Clause
// A new module global that the globals header declares and the reset leaves out.
#include "ProbeGlobals.h"

UINTN mForgotten;
