// SPDX-License-Identifier: BSD-2-Clause
#include "ByteOrder.h"
#include "Processor.h"
#include "QuorvelGlobals.h"
#include "fwcfg/FwCfg.h"
#include "fwcfg/FwCfgDmaRecord.h"

namespace {

constexpr UINTN RECORD_PAGES = 1;

// The device reads the record from memory once the second port write has started the
// transfer, and writes control back when it is done: every access goes through a volatile
// pointer, so the record is whole before the ports are written and control is read afresh on
// every pass of the wait.
void FillRecord(volatile FW_CFG_DMA_ACCESS *Record, UINTN Size, UINT64 DataAddress) {
  Record->Control = SwapBytes32(FW_CFG_DMA_CTL_READ);
  Record->Length = SwapBytes32(static_cast<UINT32>(Size));
  Record->Address = SwapBytes64(DataAddress);
}

// Starts the transfer and waits until the device has cleared control, or has left its error
// bit set: a failed transfer never clears it. Returns the last control value read.
UINT32 RunTransfer(volatile FW_CFG_DMA_ACCESS *Record) {
  UINT64 RecordAddress = reinterpret_cast<UINTN>(Record);
  CpuOut32(FW_CFG_PORT_DMA_ADDRESS_HIGH, SwapBytes32(static_cast<UINT32>(RecordAddress >> 32)));
  CpuOut32(FW_CFG_PORT_DMA_ADDRESS_LOW, SwapBytes32(static_cast<UINT32>(RecordAddress)));
  for (;;) {
    UINT32 Control = SwapBytes32(Record->Control);
    if (Control == 0 || (Control & FW_CFG_DMA_CTL_ERROR) != 0) {
      return Control;
    }
    CpuPause();
  }
}

// After a failed transfer the destination holds whatever part the device wrote; the caller
// gets what an absent device gives instead.
void DiscardFailedTransfer(UINT32 Control, UINTN Size, VOID *Buffer) {
  if ((Control & FW_CFG_DMA_CTL_ERROR) != 0) {
    gBS->SetMem(Buffer, Size, 0);
  }
}

// The helpers below return FALSE when a platform service failed: DeadStop has then run, and
// come back only because a debugger made it.

// The record page comes from the IOMMU protocol, shared with the hypervisor, and is mapped as a
// common buffer: the device then reaches it at its own address.
BOOLEAN MapRecordPage(VOID **Host, VOID **Mapping) {
  if (EfiError(mIoMmu->AllocateBuffer(mIoMmu, AllocateAnyPages, EfiBootServicesData, RECORD_PAGES,
                                      Host, EFI_PCI_IO_ATTRIBUTE_DUAL_ADDRESS_CYCLE))) {
    DeadStop();
    return FALSE;
  }
  gBS->SetMem(*Host, sizeof(FW_CFG_DMA_ACCESS), 0);
  UINTN Mapped = sizeof(FW_CFG_DMA_ACCESS);
  EFI_PHYSICAL_ADDRESS Unused = 0;
  if (EfiError(mIoMmu->Map(mIoMmu, EfiPciOperationBusMasterCommonBuffer64, *Host, &Mapped, &Unused,
                           Mapping))) {
    mIoMmu->FreeBuffer(mIoMmu, RECORD_PAGES, *Host);
    DeadStop();
    return FALSE;
  }
  if (Mapped < sizeof(FW_CFG_DMA_ACCESS)) {
    // A page the IOMMU still shares with the hypervisor must not go back to the pool, where it
    // could later hold private data: it is freed only once its mapping is gone.
    if (!EfiError(mIoMmu->Unmap(mIoMmu, *Mapping))) {
      mIoMmu->FreeBuffer(mIoMmu, RECORD_PAGES, *Host);
    }
    DeadStop();
    return FALSE;
  }
  return TRUE;
}

BOOLEAN MapDestination(UINTN Size, VOID *Buffer, EFI_PHYSICAL_ADDRESS *DeviceAddress,
                       VOID **Mapping) {
  UINTN Mapped = Size;
  if (EfiError(mIoMmu->Map(mIoMmu, EfiPciOperationBusMasterWrite64, Buffer, &Mapped, DeviceAddress,
                           Mapping))) {
    DeadStop();
    return FALSE;
  }
  if (Mapped < Size) {
    mIoMmu->Unmap(mIoMmu, *Mapping);
    DeadStop();
    return FALSE;
  }
  return TRUE;
}

// The destination is unmapped last: only then do the device's bytes reach Buffer.
BOOLEAN ReleaseTransfer(VOID *Host, VOID *RecordMapping, VOID *DataMapping) {
  if (EfiError(mIoMmu->Unmap(mIoMmu, RecordMapping)) ||
      EfiError(mIoMmu->FreeBuffer(mIoMmu, RECORD_PAGES, Host)) ||
      EfiError(mIoMmu->Unmap(mIoMmu, DataMapping))) {
    DeadStop();
    return FALSE;
  }
  return TRUE;
}

void SevDmaRead(UINTN Size, VOID *Buffer) {
  VOID *Host = nullptr;
  VOID *RecordMapping = nullptr;
  if (!MapRecordPage(&Host, &RecordMapping)) {
    return;
  }
  EFI_PHYSICAL_ADDRESS DataDeviceAddress = 0;
  VOID *DataMapping = nullptr;
  if (!MapDestination(Size, Buffer, &DataDeviceAddress, &DataMapping)) {
    return;
  }
  auto *Record = static_cast<volatile FW_CFG_DMA_ACCESS *>(Host);
  FillRecord(Record, Size, DataDeviceAddress);
  UINT32 Control = RunTransfer(Record);
  if (ReleaseTransfer(Host, RecordMapping, DataMapping)) {
    DiscardFailedTransfer(Control, Size, Buffer);
  }
}

} // namespace

void FwCfgDmaRead(UINTN Size, VOID *Buffer) {
  if (SevGuestActive()) {
    SevDmaRead(Size, Buffer);
    return;
  }
  volatile FW_CFG_DMA_ACCESS Record;
  FillRecord(&Record, Size, reinterpret_cast<UINTN>(Buffer));
  UINT32 Control = RunTransfer(&Record);
  DiscardFailedTransfer(Control, Size, Buffer);
}
