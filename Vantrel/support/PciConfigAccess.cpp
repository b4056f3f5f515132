// SPDX-License-Identifier: BSD-2-Clause
// PCI configuration reads, through the ECAM window where the host bridge has one (Q35) and
// through configuration mechanism 1 otherwise.
#include "VantrelGlobals.h"
#include "VantrelMessages.h"
#include "support/DebugOutput.h"
#include "support/DeviceAccess.h"

#include "Processor.h"

BOOLEAN mPciExpressAccess;
PCD_PROTOCOL *mPcd;

namespace {

constexpr UINT32 PCI_CONFIG_ENABLE = 1u << 31;

constexpr UINT32 LegacyConfigAddress(UINTN Bus, UINTN Device, UINTN Function, UINTN Register) {
  return PCI_CONFIG_ENABLE | static_cast<UINT32>((Bus & 0xFF) << 16) |
         static_cast<UINT32>((Device & 0x1F) << 11) | static_cast<UINT32>((Function & 0x7) << 8) |
         static_cast<UINT32>(Register & 0xFC);
}

constexpr UINT64 EcamAddress(UINTN Bus, UINTN Device, UINTN Function, UINTN Register) {
  return PCI_EXPRESS_BASE_ADDRESS + (Bus << 20) + (Device << 15) + (Function << 12) + Register;
}

static_assert(LegacyConfigAddress(0, 2, 0, 0xFC) == 0x800010FC);
static_assert(EcamAddress(0, 2, 0, 0xFC) == 0xE00100FC);

// Firmware interrupt handlers use the same two ports, so the address register is put back as
// it was, and nothing may run between the address write and the data read.
UINT32 LegacyConfigRead32(UINT32 Address) {
  UINT64 Flags = CpuReadFlags();
  CpuDisableInterrupts();
  UINT32 Saved = PortIn32(PCI_CONFIG_ADDRESS_PORT);
  PortOut32(PCI_CONFIG_ADDRESS_PORT, Address);
  UINT32 Value = PortIn32(PCI_CONFIG_DATA_PORT);
  PortOut32(PCI_CONFIG_ADDRESS_PORT, Saved);
  // The interrupt flag is set back explicitly either way, CLI included although interrupts are
  // off already: the flag after the read is the saved one, whatever ran in between.
  if ((Flags & CPU_FLAGS_IF) != 0) {
    CpuEnableInterrupts();
  } else {
    CpuDisableInterrupts();
  }
  return Value;
}

} // namespace

UINT32 PciConfigRead32(UINTN Bus, UINTN Device, UINTN Function, UINTN Register) {
  if (!mPciExpressAccess) {
    return LegacyConfigRead32(LegacyConfigAddress(Bus, Device, Function, Register));
  }
  return MmioIn32(EcamAddress(Bus, Device, Function, Register));
}

void SelectPciConfigAccess(void) {
  if (mPcd == nullptr) {
    EFI_STATUS Status =
        gBS->LocateProtocol(&gPcdProtocolGuid, nullptr, reinterpret_cast<VOID **>(&mPcd));
    DIAG_ASSERT(DiagStatusIsNoError(Status), CHECK_STATUS_NOT_ERROR);
    DIAG_ASSERT(mPcd != nullptr, CHECK_PCD);
  }
  UINT16 HostBridgeDeviceId = mPcd->Get16(PCD_TOKEN_HOST_BRIDGE_DEVICE_ID);
  mPciExpressAccess = HostBridgeDeviceId == Q35_HOST_BRIDGE_DEVICE_ID;
}
