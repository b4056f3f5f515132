// SPDX-License-Identifier: BSD-2-Clause
#include "Processor.h"
#include "QuorvelGlobals.h"
#include "fwcfg/FwCfg.h"

void FwCfgSelect(UINT32 Item) {
  // The device restarts the selected item at its first byte.
  CpuOut16(FW_CFG_PORT_SELECTOR, static_cast<UINT16>(Item));
}

void FwCfgRead(UINTN Size, VOID *Buffer) {
  // With no device the caller gets zeros, never whatever the ports would return.
  if (mFwCfgPresent) {
    FwCfgReadBytes(Size, Buffer);
  } else if (Size != 0) {
    gBS->SetMem(Buffer, Size, 0);
  }
}

// Presence is not checked here, so callers must have established it. A size above 32 bits takes
// the data port, because FillRecord would truncate it.
void FwCfgReadBytes(UINTN Size, VOID *Buffer) {
  if (!mFwCfgDmaPresent || Size > FW_CFG_DMA_MAX_LENGTH) {
    PortInString8(FW_CFG_PORT_DATA, Size, static_cast<UINT8 *>(Buffer));
    return;
  }
  if (Size == 0) {
    return;
  }
  FwCfgDmaRead(Size, Buffer);
}

UINT32 FwCfgReadUint32(void) {
  UINT32 Value = 0;
  FwCfgRead(sizeof(Value), &Value);
  return Value;
}
