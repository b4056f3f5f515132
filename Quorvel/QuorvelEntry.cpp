#include "Protocol/PciIo.h"
#include "Quorvel.h"
#include "QuorvelGlobals.h"
#include "ReportLine.h"
#include "fwcfg/FwCfg.h"

EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;

UINT32 mOpRegionItem;
UINTN mOpRegionSize;
UINT64 mBdsmSize;
VOID *mPciIoRegistration;

namespace {

constexpr CHAR8 kOpRegionFile[] = "etc/igd-opregion";
constexpr CHAR8 kBdsmSizeFile[] = "etc/igd-bdsm-size";

// The stolen-memory size file holds one little-endian UINT64.
constexpr UINTN kBdsmSizeFileSize = sizeof(UINT64);

constexpr CHAR8 kOperation[] = "QuorvelEntryPoint";

// Every way the entry ends gets its one line.
EFI_STATUS Refuse(EFI_STATUS Status, const CHAR8 *Why) {
  ReportLine(kOperation).Text(Why).Send();
  return Status;
}

EFI_STATUS ServiceFailed(const CHAR8 *Service, EFI_STATUS Status) {
  ReportLine(kOperation).Text(Service).Text(" failed status ").Status(Status).Send();
  return Status;
}

// Looks both files up, checks them and keeps what the handler needs. Both lookups are made
// whatever the first one finds. A stolen-memory size of 0 is how QEMU says that an IGD has no
// stolen memory to place (it does not know the IGD's generation); the OpRegion is still placed.
EFI_STATUS ReadConfiguration() {
  EFI_STATUS OpRegionStatus = FwCfgLookupFile(kOpRegionFile, &mOpRegionItem, &mOpRegionSize);
  UINT32 BdsmItem = 0;
  UINTN BdsmFileSize = 0;
  EFI_STATUS BdsmStatus = FwCfgLookupFile(kBdsmSizeFile, &BdsmItem, &BdsmFileSize);
  BOOLEAN HaveOpRegion = !EfiError(OpRegionStatus);
  BOOLEAN HaveBdsm = !EfiError(BdsmStatus);
  if (!HaveOpRegion && !HaveBdsm) {
    return Refuse(EFI_UNSUPPORTED, mFwCfgPresent ? "Neither etc/igd-opregion nor "
                                                   "etc/igd-bdsm-size in fw_cfg"
                                                 : "No fw_cfg device");
  }
  if (HaveOpRegion && mOpRegionSize == 0) {
    return Refuse(EFI_PROTOCOL_ERROR, "etc/igd-opregion is empty");
  }
  if (HaveBdsm) {
    if (BdsmFileSize != kBdsmSizeFileSize) {
      ReportLine(kOperation)
          .Text("etc/igd-bdsm-size holds ")
          .Hex(BdsmFileSize)
          .Text(" bytes, expect 8")
          .Send();
      return EFI_PROTOCOL_ERROR;
    }
    FwCfgSelect(BdsmItem);
    FwCfgRead(sizeof(mBdsmSize), &mBdsmSize);
  }
  if (!HaveOpRegion && mBdsmSize == 0) {
    return Refuse(EFI_UNSUPPORTED, "Stolen size 0 and no etc/igd-opregion, nothing to place");
  }
  ReportLine(kOperation)
      .Text("OpRegion size ")
      .Hex(mOpRegionSize)
      .Text(" stolen size ")
      .Hex(mBdsmSize)
      .Send();
  return EFI_SUCCESS;
}

// One notification for every PCI I/O installation, signalled once now for the instances that
// exist already.
EFI_STATUS ArmPciIoNotification() {
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status =
      gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnPciIoArrival, nullptr, &Event);
  if (EfiError(Status)) {
    return ServiceFailed("CreateEvent", Status);
  }
  Status = gBS->RegisterProtocolNotify(&gEfiPciIoProtocolGuid, Event, &mPciIoRegistration);
  if (EfiError(Status)) {
    gBS->CloseEvent(Event);
    return ServiceFailed("RegisterProtocolNotify", Status);
  }
  Status = gBS->SignalEvent(Event);
  if (EfiError(Status)) {
    gBS->CloseEvent(Event);
    return ServiceFailed("SignalEvent", Status);
  }
  return EFI_SUCCESS;
}

} // namespace

extern "C" EFI_STATUS EFIAPI QuorvelEntryPoint(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  FwCfgProbe();
  // Every global the handler reads is final before the event exists.
  EFI_STATUS Status = ReadConfiguration();
  if (EfiError(Status)) {
    return Status;
  }
  return ArmPciIoNotification();
}
