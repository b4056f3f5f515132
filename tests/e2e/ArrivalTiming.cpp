// SPDX-License-Identifier: BSD-2-Clause
#include "ArrivalTiming.h"

#include "CostTiming.h"
#include "Pages.h"
#include "Placements.h"
#include "PlayedDevices.h"
#include "Processor.h"

namespace e2e {
namespace {

// A played device that notes when it was last written.
struct TIMED_DEVICE {
  PLAYED_PCI_DEVICE Played; // first: the instance a driver is handed is this record's address
  EFI_PCI_IO_PROTOCOL_CONFIG PlayedWrite;
  UINT64 LastWrite;
};

// What to install and the series its samples go to: BeforeSeries while Quorvel is not running,
// InstallSeries and ArrivalSeries once it is.
struct DEVICE_KIND {
  PLAYED_DEVICE_SPEC Spec;
  const char *InstallSeries;
  const char *BeforeSeries;
  const char *ArrivalSeries; // null: Quorvel ignores the device
  bool GetsStolenMemory;
};

EFI_STATUS EFIAPI TimedWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                             UINT32 Offset, UINTN Count, VOID *Buffer) {
  // The driver passes the address of PciIo, which is also the address of the whole record, as long
  // as PciIo stays first in PLAYED_PCI_DEVICE and Played first here.
  auto *Device = reinterpret_cast<TIMED_DEVICE *>(This);
  EFI_STATUS Status = Device->PlayedWrite(This, Width, Offset, Count, Buffer);
  // Read after the write is done, and overwritten each time, so the value left at the end belongs
  // to the last write.
  Device->LastWrite = CpuReadTimeStampCounter();
  return Status;
}

// The writes Quorvel owes a device of this kind: ASLS when there is an OpRegion, and the
// stolen-memory base for the IGD when there is stolen memory to place.
UINTN ExpectedWrites(const DEVICE_KIND &Kind, const EXPECTATIONS &Expected, bool QuorvelRunning) {
  if (!QuorvelRunning || Kind.ArrivalSeries == nullptr) {
    return 0;
  }
  UINTN Writes = Expected.HasOpRegion ? 1 : 0;
  // A size of 0 leaves nothing to place, so no base is owed. With an OpRegion and stolen memory
  // the IGD gets 2 writes, the VGA device on bus 1 gets 1, and the other vendor's none.
  if (Kind.GetsStolenMemory && Expected.HasBdsmSize && Expected.BdsmSize != 0) {
    Writes++;
  }
  return Writes;
}

// The addresses to free are read back from the device's log of writes, so this must run before the
// record is set up again for the next installation. Sizes are rounded up to whole pages: an
// OpRegion of 0x2345 bytes takes 3.
void ReleasePlacements(EFI_BOOT_SERVICES *BootServices, const TIMED_DEVICE &Device,
                       const EXPECTATIONS &Expected) {
  PLACEMENTS Placed = {};
  AddPlacementsOf(Device.Played, Expected, &Placed);
  for (UINTN Index = 0; Index < Placed.OpRegionCopyCount; Index++) {
    BootServices->FreePages(Placed.OpRegionCopies[Index], BytesToPages(Placed.OpRegionSize));
  }
  if (Placed.StolenBase != 0) {
    BootServices->FreePages(Placed.StolenBase, BytesToPages(Placed.StolenSize));
  }
}

// One installation and what it must have done; false when something went wrong.
bool TimeOne(EFI_BOOT_SERVICES *BootServices, TIMED_DEVICE *Device, const DEVICE_KIND &Kind,
             const EXPECTATIONS &Expected, bool QuorvelRunning) {
  InitPlayedDevice(&Device->Played, Kind.Spec);
  // The original function is saved before it is replaced; the other way round, TimedWrite would
  // call itself without end.
  Device->PlayedWrite = Device->Played.PciIo.Pci.Write;
  Device->Played.PciIo.Pci.Write = TimedWrite;
  Device->LastWrite = 0;
  UINT64 Begin = CpuReadTimeStampCounter();
  EFI_STATUS Installed = InstallPlayedDevice(BootServices, &Device->Played);
  UINT64 Returned = CpuReadTimeStampCounter();
  if (EfiError(Installed)) {
    return false;
  }
  // Printing waits until both counter readings are taken, so the slow console is not part of the
  // sample.
  PutSample(QuorvelRunning ? Kind.InstallSeries : Kind.BeforeSeries, Returned - Begin);
  bool Written = Device->Played.WriteCount == ExpectedWrites(Kind, Expected, QuorvelRunning);
  if (Written && Device->Played.WriteCount != 0) {
    // ArrivalSeries cannot be null here: for a kind without one ExpectedWrites gives 0, and the
    // count is equal to that but not 0.
    PutSample(Kind.ArrivalSeries, Device->LastWrite - Begin);
  }
  // Removal and release also follow a wrong number of writes, so one failure does not leave a
  // device or pages behind for the rounds after it.
  EFI_STATUS Removed = BootServices->UninstallProtocolInterface(
      Device->Played.Handle, &gEfiPciIoProtocolGuid, &Device->Played.PciIo);
  ReleasePlacements(BootServices, *Device, Expected);
  return Written && !EfiError(Removed);
}

} // namespace

void TimeInstallations(EFI_BOOT_SERVICES *BootServices, const EXPECTATIONS &Expected,
                       bool QuorvelRunning, Report &Results) {
  VOID *Buffer = nullptr;
  if (!Results.CheckStatus(
          BootServices->AllocatePool(EfiBootServicesData, sizeof(TIMED_DEVICE), &Buffer),
          EFI_SUCCESS, "memory for the timed device is allocated")) {
    return;
  }
  // One record serves all the installations in turn, which works because TimeOne uninstalls the
  // device before the next one is set up.
  auto *Device = static_cast<TIMED_DEVICE *>(Buffer);
  const DEVICE_KIND Kinds[] = {
      {PlayedIgd(Expected), "install-igd", "install-igd-before", "arrival-igd", true},
      {PLAYED_INTEL_VGA_BUS1, "install-vga", "install-vga-before", "arrival-vga", false},
      {PLAYED_OTHER_VENDOR_VGA, "install-other", "install-other-before", nullptr, false},
  };
  UINTN Failures = 0;
  for (UINT64 Round = 0; Round < Expected.Repetitions; Round++) {
    // The kinds take turns within a round, so a slow drift of the machine's speed falls on all the
    // series alike.
    for (const DEVICE_KIND &Kind : Kinds) {
      // A failed installation adds 1 and the loop goes on, so the check below reports them all at
      // once.
      Failures += !TimeOne(BootServices, Device, Kind, Expected, QuorvelRunning);
    }
  }
  BootServices->FreePool(Buffer);
  Results.CheckEqual(Failures, 0,
                     QuorvelRunning
                         ? "every timed device got exactly Quorvel's writes and was removed again"
                         : "without Quorvel every timed device was installed, saw no write and "
                           "was removed again");
}

} // namespace e2e
