// SPDX-License-Identifier: BSD-2-Clause
// A failed check reports itself and stops the processor in a loop that only a debugger ends.
#include "VantrelMessages.h"
#include "support/DebugOutput.h"
#include "support/PrintEngine.h"

#include "Processor.h"

namespace {

constexpr UINTN DIAG_ASSERT_BUFFER_SIZE = 256;

} // namespace

// The spin is how the driver stops: it neither breaks into a debugger nor resets, so that the
// line stays on the console and the machine stays as the check found it. A debugger that stores
// a non-zero value in Released ends the loop, and the caller goes on after its check. PAUSE on
// every pass keeps the spin from starving a sibling hyperthread.
void DiagAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  CHAR8 Buffer[DIAG_ASSERT_BUFFER_SIZE];
  FormatToBufferF(Buffer, sizeof(Buffer), ASSERT_LINE_FORMAT, ASSERT_MODULE_NAME, FileName,
                  LineNumber, Description);
  DebugUartWrite(reinterpret_cast<const UINT8 *>(Buffer), DiagTextLength(Buffer));
  volatile UINT64 Released = 0;
  while (Released == 0) {
    CpuPause();
  }
}

BOOLEAN DiagStatusIsNoError(EFI_STATUS Status) {
  if (!EfiError(Status)) {
    return TRUE;
  }
  if (DiagPrintEnabled()) {
    DiagPrint(DEBUG_LEVEL_ERROR, MESSAGE_STATUS_ASSERTION, Status);
  }
  return FALSE;
}
