// SPDX-License-Identifier: BSD-2-Clause
#include "Placements.h"

#include "Igd.h"

namespace e2e {
namespace {

// Turns a played device's log of configuration writes into PLACEMENTS entries, in log order.
// Results add up over calls, so the structure must start out cleared and can then take one device
// after another.
bool IsRegisterWrite(const CONFIG_WRITE &Write, UINT32 Offset) {
  return Write.Width == EfiPciIoWidthUint32 && Write.Offset == Offset;
}

} // namespace

void AddPlacementsOf(const PLAYED_PCI_DEVICE &Device, const EXPECTATIONS &Expected,
                     PLACEMENTS *Placed) {
  // WriteCount also counts writes that found the log full: after 11 writes only the 8 stored
  // entries may be read.
  UINTN Logged =
      Device.WriteCount < PLAYED_WRITE_LOG_SIZE ? Device.WriteCount : PLAYED_WRITE_LOG_SIZE;
  for (UINTN Index = 0; Index < Logged; Index++) {
    const CONFIG_WRITE &Write = Device.Writes[Index];
    if (IsRegisterWrite(Write, IGD_ASLS_OFFSET) && Expected.HasOpRegion &&
        Placed->OpRegionCopyCount < MAX_OPREGION_COPIES) {
      Placed->OpRegionCopies[Placed->OpRegionCopyCount++] = Write.Value;
      Placed->OpRegionSize = Expected.OpRegion.Size;
    } else if ((IsRegisterWrite(Write, IGD_BDSM_OFFSET) ||
                IsRegisterWrite(Write, IGD_BDSM64_OFFSET)) &&
               Expected.HasBdsmSize) {
      // The logged value is the first element: of the 64-bit register, its low half.
      Placed->StolenBase = Write.Value;
      // There is room for one stolen range, so a later BDSM write replaces an earlier one.
      Placed->StolenSize = Expected.BdsmSize;
    }
  }
}

} // namespace e2e
