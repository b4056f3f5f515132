// A failed check reports itself and stops the processor in a loop that only a debugger ends:
// it stores a non-zero value in the loop variable, and the caller goes on after the check.
#include "support/DebugOutput.h"
#include "support/PrintEngine.h"

#include "Processor.h"

namespace {

constexpr UINTN DIAG_ASSERT_BUFFER_SIZE = 256;

} // namespace

void DiagAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  CHAR8 Buffer[DIAG_ASSERT_BUFFER_SIZE];
  FormatToBufferF(Buffer, sizeof(Buffer), "ASSERT [%a] %a(%d): %a\n", "Vantrel", FileName,
                  LineNumber, Description);
  DebugUartWrite(reinterpret_cast<const UINT8 *>(Buffer), DiagTextLength(Buffer));
  volatile UINT64 Released = 0;
  while (Released == 0) {
    CpuPause();
  }
}

void DiagAssertNotError(EFI_STATUS Status, const CHAR8 *FileName, UINTN LineNumber) {
  if (!EfiError(Status)) {
    return;
  }
  if (DiagPrintEnabled()) {
    DiagPrint(DEBUG_LEVEL_ERROR, "\nASSERT_EFI_ERROR (Status = %r)\n", Status);
  }
  DiagAssert(FileName, LineNumber, "!(((INTN)(RETURN_STATUS)(Status)) < 0)");
}
