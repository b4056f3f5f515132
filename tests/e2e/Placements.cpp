#include "Placements.h"

#include "Igd.h"

namespace e2e {
namespace {

// The 64-bit stolen-memory base of later IGD generations; its low half comes first.
constexpr UINT32 kBdsm64Offset = 0xC0;

bool IsRegisterWrite(const CONFIG_WRITE &Write, UINT32 Offset) {
  return Write.Width == EfiPciIoWidthUint32 && Write.Offset == Offset;
}

} // namespace

void AddPlacementsOf(const PLAYED_PCI_DEVICE &Device, const EXPECTATIONS &Expected,
                     PLACEMENTS *Placed) {
  UINTN Logged =
      Device.WriteCount < PLAYED_WRITE_LOG_SIZE ? Device.WriteCount : PLAYED_WRITE_LOG_SIZE;
  for (UINTN Index = 0; Index < Logged; Index++) {
    const CONFIG_WRITE &Write = Device.Writes[Index];
    if (IsRegisterWrite(Write, IGD_ASLS_OFFSET) && Expected.HasOpRegion &&
        Placed->OpRegionCopyCount < MAX_OPREGION_COPIES) {
      Placed->OpRegionCopies[Placed->OpRegionCopyCount++] = Write.Value;
      Placed->OpRegionSize = Expected.OpRegion.Size;
    } else if ((IsRegisterWrite(Write, IGD_BDSM_OFFSET) || IsRegisterWrite(Write, kBdsm64Offset)) &&
               Expected.HasBdsmSize) {
      Placed->StolenBase = Write.Value;
      Placed->StolenSize = Expected.BdsmSize;
    }
  }
}

} // namespace e2e
