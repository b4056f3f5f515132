// SPDX-License-Identifier: BSD-2-Clause
#include "PlayedPciDevice.h"

#include "ByteOrder.h"
#include "DriverCalls.h"
#include "PlayedDeviceMembers.h"

namespace e2e {
namespace {

// The order of the tests matters: bounding Count first keeps Count * Size from overflowing, and
// bounding Offset keeps the subtraction from wrapping. At offset 0xFC one 32-bit element fits (4
// <= 4), two do not (8 > 4).
bool InConfigSpace(EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count) {
  UINTN Size = PciIoConfigElementBytes(Width);
  return Size != 0 && Count != 0 && Count <= PLAYED_CONFIG_SIZE && Offset <= PLAYED_CONFIG_SIZE &&
         Count * Size <= PLAYED_CONFIG_SIZE - Offset;
}

void LogConfigAccess(const VOID *Caller, const char *What, UINT32 Offset, UINTN Count,
                     EFI_PCI_IO_PROTOCOL_WIDTH Width, EFI_STATUS Status) {
  if (BeginDriverCall(Caller, What)) {
    PutHex(Offset);
    Put(", ");
    PutDec(Count);
    Put(" x ");
    PutDec(PciIoConfigElementBytes(Width));
    Put(" bytes)");
    EndDriverCall(Status);
  }
}

EFI_STATUS EFIAPI ConfigRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                             UINT32 Offset, UINTN Count, VOID *Buffer) {
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (InConfigSpace(Width, Offset, Count) && Buffer != nullptr) {
    PLAYED_PCI_DEVICE *Device = PlayedDeviceOf(This);
    UINT8 *Out = static_cast<UINT8 *>(Buffer);
    for (UINTN Index = 0; Index < Count * PciIoConfigElementBytes(Width); Index++) {
      Out[Index] = Device->Config[Offset + Index];
    }
    Status = EFI_SUCCESS;
  }
  LogConfigAccess(__builtin_return_address(0), "PciIo.Pci.Read(", Offset, Count, Width, Status);
  return Status;
}

EFI_STATUS EFIAPI ConfigWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                              UINT32 Offset, UINTN Count, VOID *Buffer) {
  PLAYED_PCI_DEVICE *Device = PlayedDeviceOf(This);
  // A write is logged even when it is refused: the test wants to see every attempt.
  CONFIG_WRITE Write = {Width, Offset, Count, 0};
  const UINT8 *In = static_cast<const UINT8 *>(Buffer);
  UINTN Size = PciIoConfigElementBytes(Width);
  if (Buffer != nullptr) {
    Write.Value = ReadLittleEndian(In, Size);
  }
  if (Device->WriteCount < PLAYED_WRITE_LOG_SIZE) {
    Device->Writes[Device->WriteCount] = Write;
  }
  Device->WriteCount++;
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (InConfigSpace(Width, Offset, Count) && Buffer != nullptr) {
    for (UINTN Index = 0; Index < Count * Size; Index++) {
      Device->Config[Offset + Index] = In[Index];
    }
    Status = EFI_SUCCESS;
  }
  LogConfigAccess(__builtin_return_address(0), "PciIo.Pci.Write(", Offset, Count, Width, Status);
  return Status;
}

EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus,
                              UINTN *DeviceNumber, UINTN *Function) {
  const PLAYED_DEVICE_SPEC &Spec = PlayedDeviceOf(This)->Spec;
  *Segment = Spec.Segment;
  *Bus = Spec.Bus;
  *DeviceNumber = Spec.Device;
  *Function = Spec.Function;
  if (BeginDriverCall(__builtin_return_address(0), "PciIo.GetLocation()")) {
    EndDriverCall(EFI_SUCCESS);
  }
  return EFI_SUCCESS;
}

} // namespace

PLAYED_PCI_DEVICE *PlayedDeviceOf(EFI_PCI_IO_PROTOCOL *This) {
  return reinterpret_cast<PLAYED_PCI_DEVICE *>(This);
}

void InitPlayedDevice(PLAYED_PCI_DEVICE *Device, const PLAYED_DEVICE_SPEC &Spec) {
  *Device = {};
  SetPlayedMembers(&Device->PciIo);
  Device->PciIo.Pci = {ConfigRead, ConfigWrite};
  Device->PciIo.GetLocation = GetLocation;
  Device->Spec = Spec;
  WriteLittleEndian(&Device->Config[0x00], Spec.VendorId, 2);
  WriteLittleEndian(&Device->Config[0x02], Spec.DeviceId, 2);
  Device->Config[0x09] = Spec.ProgIf;
  Device->Config[0x0A] = Spec.SubClass;
  Device->Config[0x0B] = Spec.BaseClass;
}

EFI_STATUS AllocatePlayedDevices(EFI_BOOT_SERVICES *BootServices, UINTN Count,
                                 PLAYED_PCI_DEVICE **Devices) {
  VOID *Buffer = nullptr;
  EFI_STATUS Status =
      BootServices->AllocatePool(EfiBootServicesData, Count * sizeof(PLAYED_PCI_DEVICE), &Buffer);
  if (!EfiError(Status)) {
    *Devices = static_cast<PLAYED_PCI_DEVICE *>(Buffer);
  }
  return Status;
}

EFI_STATUS InstallPlayedDevice(EFI_BOOT_SERVICES *BootServices, PLAYED_PCI_DEVICE *Device) {
  Device->BootServices = BootServices;
  if (Device->HasDevicePath) {
    return BootServices->InstallMultipleProtocolInterfaces(
        &Device->Handle, &gEfiDevicePathProtocolGuid, &Device->DevicePath, &gEfiPciIoProtocolGuid,
        &Device->PciIo, nullptr);
  }
  return BootServices->InstallProtocolInterface(&Device->Handle, &gEfiPciIoProtocolGuid,
                                                EFI_NATIVE_INTERFACE, &Device->PciIo);
}

} // namespace e2e
