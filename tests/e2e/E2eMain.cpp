// SPDX-License-Identifier: BSD-2-Clause
// The end-to-end test application, booted as \EFI\BOOT\BOOTX64.EFI by OVMF in QEMU. It loads
// both drivers (or finds them loaded from an option ROM), plays PCI devices for Quorvel, asks
// Vantrel's protocol, writes its results to the debug console and powers the machine off, or
// hands over to Linux, whose initramfs checks the placements again and powers off itself.
#include "ByteOrder.h"
#include "CostTiming.h"
#include "DriverCalls.h"
#include "DriverLoader.h"
#include "Expectations.h"
#include "IgdStandIn.h"
#include "LinuxHandOver.h"
#include "Protocol/VantrelProtocol.h"
#include "QuorvelChecks.h"
#include "Report.h"
#include "RomImages.h"
#include "SecureBootChecks.h"
#include "VantrelChecks.h"
#include "VolumeFiles.h"

namespace e2e {
namespace {

// A missing file means the VM was not given it; any other failure is the volume's fault.
bool ReadOptionalFile(EFI_BOOT_SERVICES *BootServices, EFI_FILE_PROTOCOL *Root, const CHAR16 *Path,
                      FILE_BYTES *File, Report &Results) {
  EFI_STATUS Status = ReadWholeFile(BootServices, Root, Path, File);
  if (Status == EFI_NOT_FOUND) {
    return false;
  }
  return Results.CheckStatus(Status, EFI_SUCCESS, "a fw_cfg file copy is read from the volume");
}

bool ReadExpectations(EFI_BOOT_SERVICES *BootServices, EFI_FILE_PROTOCOL *Root,
                      EXPECTATIONS *Expected, Report &Results) {
  FILE_BYTES Text = {};
  if (!Results.CheckStatus(ReadWholeFile(BootServices, Root, u"\\e2e\\expect.txt", &Text),
                           EFI_SUCCESS, "the expectations are read from the volume") ||
      !Results.Check(ParseExpectations(Text, Expected), "the expectations are understood")) {
    return false;
  }
  Expected->HasOpRegion =
      ReadOptionalFile(BootServices, Root, u"\\e2e\\opregion.bin", &Expected->OpRegion, Results);
  FILE_BYTES BdsmFile = {};
  if (ReadOptionalFile(BootServices, Root, u"\\e2e\\bdsm-size.bin", &BdsmFile, Results) &&
      BdsmFile.Size == 8) {
    Expected->HasBdsmSize = TRUE;
    Expected->BdsmSize = ReadLittleEndian(BdsmFile.Bytes, 8);
  }
  return true;
}

// Lets the firmware offer the played IGD to every driver, as it offers a real device at boot.
void ConnectPlayedIgd(EFI_BOOT_SERVICES *BootServices, const PLAYED_PCI_DEVICE &Igd,
                      const EXPECTATIONS &Expected, Report &Results) {
  Put("info: connecting the played IGD, handle ");
  PutHex(reinterpret_cast<UINT64>(Igd.Handle));
  End();
  if (Expected.VbtStandIn) {
    MarkConnectStart(BootServices);
  }
  EFI_STATUS Status = BootServices->ConnectController(Igd.Handle, nullptr, nullptr, FALSE);
  if (Expected.VbtStandIn) {
    MarkConnectEnd(BootServices);
  }
  Put("info: ConnectController on the played IGD answered ");
  PutStatus(Status);
  End();
  if (Expected.ConnectStatus != CONNECT_STATUS_ANY) {
    Results.CheckStatus(Status, Expected.ConnectStatus,
                        "connecting the played IGD answers as expected here");
  }
}

void ReportVantrelPresence(EFI_BOOT_SERVICES *BootServices) {
  VOID *Protocol = nullptr;
  EFI_STATUS Status = BootServices->LocateProtocol(&VANTREL_PROTOCOL_GUID, nullptr, &Protocol);
  Put(EfiError(Status) ? "info: VANTREL_PROTOCOL is absent" : "info: VANTREL_PROTOCOL is present");
  End();
}

// Returns the kernel to start when the scenario hands over to Linux, null otherwise.
EFI_HANDLE Run(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable, Report &Results) {
  EFI_BOOT_SERVICES *BootServices = SystemTable->BootServices;
  EFI_FILE_PROTOCOL *Root = nullptr;
  if (!Results.CheckStatus(OpenOwnVolume(BootServices, ImageHandle, &Root), EFI_SUCCESS,
                           "the application's own volume opens")) {
    return nullptr;
  }
  EXPECTATIONS Expected = {};
  if (!ReadExpectations(BootServices, Root, &Expected, Results)) {
    return nullptr;
  }
  if (Expected.SecureBoot) {
    CheckSecureBootEnforced(SystemTable->RuntimeServices, Results);
  }
  // Before the drivers start, so that a refused image that ran all the same would show in the
  // played devices' writes.
  CheckRefusedFiles(BootServices, ImageHandle, Root, Expected, Results);
  bool QuorvelRunning = true;
  switch (Expected.Drivers) {
  case DRIVERS_NONE:
    // Checks nothing, so that a timed boot costs what the firmware costs; the one line says
    // whether the firmware started Vantrel (from an option ROM) all the same.
    ReportVantrelPresence(BootServices);
    return nullptr;
  case DRIVERS_TIME:
    MeasureCosts(BootServices, ImageHandle, Root, Expected, Results);
    return nullptr;
  case DRIVERS_LOAD: {
    EFI_STATUS Quorvel =
        LoadAndStartDriver(BootServices, ImageHandle, Root, u"\\Quorvel.efi", "Quorvel", Results);
    Results.CheckStatus(Quorvel, Expected.QuorvelStatus, "Quorvel's entry status");
    QuorvelRunning = Quorvel == EFI_SUCCESS;
    EFI_STATUS Vantrel =
        LoadAndStartDriver(BootServices, ImageHandle, Root, u"\\Vantrel.efi", "Vantrel", Results);
    Results.CheckStatus(Vantrel, EFI_SUCCESS, "Vantrel's entry status");
    break;
  }
  default:
    Put("info: both drivers were loaded by the firmware from the option ROM");
    End();
    break;
  }
  if (Expected.WatchRom) {
    HookProtocolLookups(BootServices);
    Results.Check(WatchRomImages(BootServices, Expected.RomDevice) != 0,
                  "the firmware loaded images from the ROM");
  }
  PLACEMENTS Placed = {};
  PLAYED_PCI_DEVICE *PlayedIgd = nullptr;
  CheckQuorvelReactions(BootServices, Expected, QuorvelRunning, Results, &Placed, &PlayedIgd);
  if (Expected.VbtStandIn &&
      Results.Check(Placed.OpRegionCopyCount != 0, "the played IGD got an OpRegion copy")) {
    GiveStandInAsls(BootServices, static_cast<UINT32>(Placed.OpRegionCopies[0]), Results);
  }
  if (Expected.ConnectIgd && Results.Check(PlayedIgd != nullptr, "the IGD is played")) {
    ConnectPlayedIgd(BootServices, *PlayedIgd, Expected, Results);
  }
  CheckVantrelProtocol(BootServices, Expected, Results);
  if (Expected.RomSlotCount != 0) {
    CheckRomSlots(BootServices, ImageHandle, Expected, Results);
  }
  ReportUnshownCalls();
  if (Expected.Linux == LINUX_NONE) {
    return nullptr;
  }
  return PrepareLinux(BootServices, ImageHandle, Root, Expected, Placed, Results);
}

} // namespace
} // namespace e2e

extern "C" EFI_STATUS EFIAPI E2eMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  e2e::Put("info: end-to-end test application started");
  e2e::End();
  e2e::Report Results;
  EFI_HANDLE Kernel = e2e::Run(ImageHandle, SystemTable, Results);
  Results.Summary();
  if (Kernel != nullptr) {
    e2e::StartLinux(SystemTable->BootServices, Kernel);
  }
  // Ends QEMU at once; the runner treats a machine that is still up as a hang.
  SystemTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
