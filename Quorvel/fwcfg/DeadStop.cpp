// SPDX-License-Identifier: BSD-2-Clause
#include "Processor.h"
#include "fwcfg/FwCfg.h"

// Nothing in the driver sets Release; a debugger that does lets DeadStop return.
void DeadStop(void) {
  volatile UINTN Release = 0;
  while (Release == 0) {
    CpuPause();
  }
}
