// SPDX-License-Identifier: BSD-2-Clause
// The format engine under DiagPrint and DiagAssert: a format text and its arguments (64-bit
// slots in the x64 UEFI variable-argument layout) into 8-bit text in a bounded buffer.
#pragma once

#include "Uefi/Uefi.h"

// Returns the characters written, not counting the NUL that always ends them when BufferSize
// is not 0.
UINTN FormatToBuffer(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, VA_LIST Arguments);

// The variadic front of the same engine.
UINTN EFIAPI FormatToBufferF(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...);
