// SPDX-License-Identifier: BSD-2-Clause
// A module global with an initial value: a reset to zero would not give what a fresh image holds.
#include "Uefi/Types.h"

UINTN mPreset = 3;
