// SPDX-License-Identifier: BSD-2-Clause
#include "PlayedPciDevice.h"

#include "ByteOrder.h"

namespace e2e {
namespace {

// Plays a PCI function to drivers through a PCI I/O protocol backed by plain memory.
// InitPlayedDevice fills the structure and InstallPlayedDevice then publishes it; from there on
// drivers call in through the function pointers, and the cast from This back to the device holds
// only while PciIo is the first member. ConfigRead and ConfigWrite share the Config bytes, and
// ConfigWrite also feeds the log.
PLAYED_PCI_DEVICE *FromInstance(EFI_PCI_IO_PROTOCOL *This) {
  return reinterpret_cast<PLAYED_PCI_DEVICE *>(This);
}

// The order of the tests matters: bounding Count first keeps Count * Size from overflowing, and
// bounding Offset keeps the subtraction from wrapping. At offset 0xFC one 32-bit element fits (4
// <= 4), two do not (8 > 4).
bool InConfigSpace(EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count) {
  UINTN Size = PciIoConfigElementBytes(Width);
  return Size != 0 && Count != 0 && Count <= PLAYED_CONFIG_SIZE && Offset <= PLAYED_CONFIG_SIZE &&
         Count * Size <= PLAYED_CONFIG_SIZE - Offset;
}

EFI_STATUS EFIAPI ConfigRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                             UINT32 Offset, UINTN Count, VOID *Buffer) {
  if (!InConfigSpace(Width, Offset, Count) || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  PLAYED_PCI_DEVICE *Device = FromInstance(This);
  UINT8 *Out = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Count * PciIoConfigElementBytes(Width); Index++) {
    Out[Index] = Device->Config[Offset + Index];
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ConfigWrite(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width,
                              UINT32 Offset, UINTN Count, VOID *Buffer) {
  PLAYED_PCI_DEVICE *Device = FromInstance(This);
  // A write is logged even when it is refused: the test wants to see every attempt.
  CONFIG_WRITE Write = {Width, Offset, Count, 0};
  const UINT8 *In = static_cast<const UINT8 *>(Buffer);
  UINTN Size = PciIoConfigElementBytes(Width);
  if (Buffer != nullptr) {
    Write.Value = ReadLittleEndian(In, Size);
  }
  // When the log is full the entry is dropped but the count still rises, so a comparison with the
  // expected number of writes notices it.
  if (Device->WriteCount < PLAYED_WRITE_LOG_SIZE) {
    Device->Writes[Device->WriteCount] = Write;
  }
  Device->WriteCount++;
  if (!InConfigSpace(Width, Offset, Count) || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Reached only by accepted writes, so a refused one leaves Config unchanged. No register is
  // read-only here: even the vendor ID can be overwritten.
  for (UINTN Index = 0; Index < Count * Size; Index++) {
    Device->Config[Offset + Index] = In[Index];
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus,
                              UINTN *DeviceNumber, UINTN *Function) {
  const PLAYED_DEVICE_SPEC &Spec = FromInstance(This)->Spec;
  *Segment = Spec.Segment;
  *Bus = Spec.Bus;
  *DeviceNumber = Spec.Device;
  *Function = Spec.Function;
  return EFI_SUCCESS;
}

// Stands in for every member that is not played. With the x64 calling convention the caller
// owns its argument slots, so one function serves all of their signatures.
EFI_STATUS EFIAPI NotPlayed() {
  return EFI_UNSUPPORTED;
}

} // namespace

void InitPlayedDevice(PLAYED_PCI_DEVICE *Device, const PLAYED_DEVICE_SPEC &Spec) {
  VOID *Stub = reinterpret_cast<VOID *>(&NotPlayed);
  EFI_PCI_IO_PROTOCOL &PciIo = Device->PciIo;
  PciIo.PollMem = Stub;
  PciIo.PollIo = Stub;
  PciIo.Mem = {Stub, Stub};
  PciIo.Io = {Stub, Stub};
  PciIo.Pci = {ConfigRead, ConfigWrite};
  PciIo.CopyMem = Stub;
  PciIo.Map = Stub;
  PciIo.Unmap = Stub;
  PciIo.AllocateBuffer = Stub;
  PciIo.FreeBuffer = Stub;
  PciIo.Flush = Stub;
  PciIo.GetLocation = GetLocation;
  PciIo.Attributes = Stub;
  PciIo.GetBarAttributes = Stub;
  PciIo.SetBarAttributes = Stub;
  PciIo.RomSize = 0;
  PciIo.RomImage = nullptr;
  Device->Spec = Spec;
  // Pool memory arrives with arbitrary contents, so the configuration bytes, the log and its count
  // are all reset here.
  for (UINT8 &Byte : Device->Config) {
    Byte = 0;
  }
  // The header is little-endian: vendor ID 0x8086 is stored as the bytes 0x86, 0x80.
  WriteLittleEndian(&Device->Config[0x00], Spec.VendorId, 2);
  WriteLittleEndian(&Device->Config[0x02], Spec.DeviceId, 2);
  Device->Config[0x09] = Spec.ProgIf;
  Device->Config[0x0A] = Spec.SubClass;
  Device->Config[0x0B] = Spec.BaseClass;
  for (CONFIG_WRITE &Write : Device->Writes) {
    Write = {0, 0, 0, 0};
  }
  Device->WriteCount = 0;
  // A null handle makes InstallProtocolInterface create a new one and store it here.
  Device->Handle = nullptr;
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

// The device must be initialised first, because a notified driver may read its configuration space
// before this returns.
EFI_STATUS InstallPlayedDevice(EFI_BOOT_SERVICES *BootServices, PLAYED_PCI_DEVICE *Device) {
  return BootServices->InstallProtocolInterface(&Device->Handle, &gEfiPciIoProtocolGuid,
                                                EFI_NATIVE_INTERFACE, &Device->PciIo);
}

} // namespace e2e
