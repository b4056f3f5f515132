// SPDX-License-Identifier: BSD-2-Clause
// Checked memory primitives; a bad range reports through DiagAssert.
#pragma once

#include "Uefi/Uefi.h"

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length);
VOID *ZeroMem(VOID *Buffer, UINTN Length);
INTN CompareMem(const VOID *Destination, const VOID *Source, UINTN Length);
