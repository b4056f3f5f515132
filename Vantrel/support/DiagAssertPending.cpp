// A stand-in for the assertion report until the serial diagnostics are linked in: it stops the
// driver the same way, without the report line. Weak, so the real one replaces it.
#include "Processor.h"
#include "Vantrel/support/DebugOutput.h"

__attribute__((weak)) void DiagAssert(const CHAR8 *, UINTN, const CHAR8 *) {
  volatile UINT64 Released = 0;
  while (Released == 0) {
    CpuPause();
  }
}
