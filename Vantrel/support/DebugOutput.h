// SPDX-License-Identifier: BSD-2-Clause
// Serial diagnostics on the UART at 0x3F8, and the checks that stop the driver.
#pragma once

#include "Uefi/Uefi.h"

constexpr UINTN DEBUG_LEVEL_ERROR = 0x80000000;
constexpr UINTN DEBUG_LEVEL_INFO = 0x00000040;

void DebugUartInit(void);
UINTN DebugUartWrite(const UINT8 *Buffer, UINTN Length);

// The length of a message up to its NUL, counted with the check on overlong texts.
UINTN DiagTextLength(const CHAR8 *Text);

// Always TRUE: diagnostics are never off. Every message site still asks first, so that the
// reads for a message's arguments are made only where the message goes out.
BOOLEAN DiagPrintEnabled(void);
void EFIAPI DiagPrint(UINTN ErrorLevel, const CHAR8 *Format, ...);
void DiagAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description);

// The condition of the status assertion: TRUE when Status is no error. An error status is first
// named on the serial port, the assertion's opening line.
BOOLEAN DiagStatusIsNoError(EFI_STATUS Status);

// DIAG_ASSERT's body, inlined at every check even at -Oz, so that a check costs the image no
// more than the test and the call it makes when the check fails.
__attribute__((always_inline)) inline BOOLEAN
DiagCheck(BOOLEAN Holds, const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  if (!Holds) {
    DiagAssert(FileName, LineNumber, Description);
  }
  return Holds;
}

// Every check of the driver. A Condition that does not hold reports Description, the check's
// fixed wording (VantrelMessages.h), with the file and line of the check, and stops in
// DiagAssert. Its value is the Condition, for the code that must not go on past a failed check
// once a debugger has released the stop.
#define DIAG_ASSERT(Condition, Description)                                                        \
  DiagCheck((Condition) ? TRUE : FALSE, __FILE__, __LINE__, (Description))
