// SPDX-License-Identifier: BSD-2-Clause
#include "IgdStandIn.h"

#include "Igd.h"
#include "Processor.h"

namespace e2e {
namespace {

constexpr UINT16 kConfigAddressPort = 0xCF8;
constexpr UINT16 kConfigDataPort = 0xCFC;
constexpr UINT32 ConfigAddress(UINT32 Offset) {
  return 0x80000000U | (IGD_BUS << 16) | (IGD_DEVICE << 11) | (IGD_FUNCTION << 8) | Offset;
}
static_assert(ConfigAddress(IGD_ASLS_OFFSET) == 0x800010FC);
// Read around ConnectController, so that a trace of QEMU's configuration accesses shows which
// of them the drivers made while it ran.
constexpr UINT32 kConnectStartMark = 0xF8;
constexpr UINT32 kConnectEndMark = 0xF4;

// The firmware's own configuration accesses use the same two ports: none may run in between,
// and the address register is put back as it was.
UINT32 Access(EFI_BOOT_SERVICES *BootServices, UINT32 Offset, const UINT32 *Write) {
  EFI_TPL Old = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  UINT32 Saved = CpuIn32(kConfigAddressPort);
  CpuOut32(kConfigAddressPort, ConfigAddress(Offset));
  if (Write != nullptr) {
    CpuOut32(kConfigDataPort, *Write);
  }
  UINT32 Value = CpuIn32(kConfigDataPort);
  CpuOut32(kConfigAddressPort, Saved);
  BootServices->RestoreTPL(Old);
  return Value;
}

} // namespace

bool GiveStandInAsls(EFI_BOOT_SERVICES *BootServices, UINT32 Asls, Report &Results) {
  UINT32 Before = Access(BootServices, IGD_ASLS_OFFSET, nullptr);
  Access(BootServices, IGD_ASLS_OFFSET, &Asls);
  Put("info: the stand-in at 00:02.0 had ASLS ");
  PutHex(Before);
  Put(" and was given ");
  PutHex(Asls);
  End();
  return Results.CheckEqual(Access(BootServices, IGD_ASLS_OFFSET, nullptr), Asls,
                            "the stand-in at 00:02.0 keeps the played IGD's ASLS");
}

void MarkConnectStart(EFI_BOOT_SERVICES *BootServices) {
  Access(BootServices, kConnectStartMark, nullptr);
}

void MarkConnectEnd(EFI_BOOT_SERVICES *BootServices) {
  Access(BootServices, kConnectEndMark, nullptr);
}

} // namespace e2e
