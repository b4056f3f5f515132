// SPDX-License-Identifier: BSD-2-Clause
// Messages to the serial port. Diagnostics are always on: no level is filtered.
#include "VantrelMessages.h"
#include "support/DebugOutput.h"
#include "support/PrintEngine.h"

namespace {

constexpr UINTN DIAG_MESSAGE_BUFFER_SIZE = 256;
constexpr UINTN MAX_ASCII_STRING_LENGTH = 1000000;

} // namespace

// The texts counted here come from 256-byte buffers and end within them; the check guards
// against any other text that might be passed.
UINTN DiagTextLength(const CHAR8 *Text) {
  UINTN Length = 0;
  for (; Text[Length] != 0; Length++) {
    DIAG_ASSERT(Length < MAX_ASCII_STRING_LENGTH, CHECK_TEXT_LENGTH);
  }
  return Length;
}

// Diagnostics are never off, yet every message site asks here first and evaluates its
// message's arguments only in that branch: an argument may cost a device read, and the one
// switch for a build without messages stays in this function instead of at every site.
BOOLEAN DiagPrintEnabled(void) {
  return TRUE;
}

// A message longer than the buffer is cut and then lacks its line ending.
void EFIAPI DiagPrint(UINTN ErrorLevel, const CHAR8 *Format, ...) {
  (void)ErrorLevel;
  CHAR8 Buffer[DIAG_MESSAGE_BUFFER_SIZE];
  VA_LIST Arguments;
  VA_START(Arguments, Format);
  FormatToBuffer(Buffer, sizeof(Buffer), Format, Arguments);
  VA_END(Arguments);
  DebugUartWrite(reinterpret_cast<const UINT8 *>(Buffer), DiagTextLength(Buffer));
}
