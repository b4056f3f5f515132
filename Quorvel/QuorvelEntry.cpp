// SPDX-License-Identifier: BSD-2-Clause
#include "Protocol/PciIo.h"
#include "Quorvel.h"
#include "QuorvelGlobals.h"
#include "QuorvelReport.h"
#include "fwcfg/FwCfg.h"

EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;

UINT32 mOpRegionItem;
UINTN mOpRegionSize;
UINT64 mBdsmSize;
VOID *mPciIoRegistration;

namespace {

constexpr CHAR8 OPREGION_FILE[] = "etc/igd-opregion";
constexpr CHAR8 BDSM_SIZE_FILE[] = "etc/igd-bdsm-size";

// The stolen-memory size file holds one little-endian UINT64.
constexpr UINTN BDSM_SIZE_FILE_SIZE = sizeof(UINT64);

// A failed service ends the entry with its status, after its line.
EFI_STATUS ServiceFailed(const CHAR8 *Service, EFI_STATUS Status) {
  ReportEntryServiceFailed(Service, Status);
  return Status;
}

// Looks both files up, checks them and keeps what the handler needs. Both lookups are made
// whatever the first one finds. A stolen-memory size of 0 is how QEMU says that an IGD has no
// stolen memory to place (it does not know the IGD's generation); the OpRegion is still placed.
EFI_STATUS ReadConfiguration() {
  EFI_STATUS OpRegionStatus = FwCfgLookupFile(OPREGION_FILE, &mOpRegionItem, &mOpRegionSize);
  UINT32 BdsmItem = 0;
  UINTN BdsmFileSize = 0;
  EFI_STATUS BdsmStatus = FwCfgLookupFile(BDSM_SIZE_FILE, &BdsmItem, &BdsmFileSize);
  BOOLEAN HaveOpRegion = !EfiError(OpRegionStatus);
  BOOLEAN HaveBdsm = !EfiError(BdsmStatus);
  if (!HaveOpRegion && !HaveBdsm) {
    if (mFwCfgPresent) {
      ReportNoConfigurationFile();
    } else {
      ReportNoFwCfg();
    }
    return EFI_UNSUPPORTED;
  }
  if (HaveOpRegion && mOpRegionSize == 0) {
    ReportEmptyOpRegion();
    return EFI_PROTOCOL_ERROR;
  }
  if (HaveBdsm) {
    if (BdsmFileSize != BDSM_SIZE_FILE_SIZE) {
      ReportBdsmSizeFileSize(BdsmFileSize);
      return EFI_PROTOCOL_ERROR;
    }
    FwCfgSelect(BdsmItem);
    FwCfgRead(sizeof(mBdsmSize), &mBdsmSize);
  }
  if (!HaveOpRegion && mBdsmSize == 0) {
    ReportNothingToPlace();
    return EFI_UNSUPPORTED;
  }
  ReportConfiguration(mOpRegionSize, mBdsmSize);
  return EFI_SUCCESS;
}

// One notification for every PCI I/O installation, signalled once now for the instances that
// exist already.
EFI_STATUS ArmPciIoNotification() {
  EFI_EVENT Event = nullptr;
  EFI_STATUS Status =
      gBS->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnPciIoArrival, nullptr, &Event);
  if (EfiError(Status)) {
    return ServiceFailed(REPORT_CREATE_EVENT, Status);
  }
  Status = gBS->RegisterProtocolNotify(&gEfiPciIoProtocolGuid, Event, &mPciIoRegistration);
  if (EfiError(Status)) {
    gBS->CloseEvent(Event);
    return ServiceFailed(REPORT_REGISTER_PROTOCOL_NOTIFY, Status);
  }
  Status = gBS->SignalEvent(Event);
  if (EfiError(Status)) {
    gBS->CloseEvent(Event);
    return ServiceFailed(REPORT_SIGNAL_EVENT, Status);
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
