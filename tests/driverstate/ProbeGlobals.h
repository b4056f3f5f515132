// SPDX-License-Identifier: BSD-2-Clause
// The globals header of the probes: it declares mDeclared, which the probes' reset puts back to
// zero, and mForgotten, which someone declared and did not add to the reset.
#pragma once

#include "Uefi/Types.h"

extern UINTN mDeclared;
extern UINTN mForgotten;
