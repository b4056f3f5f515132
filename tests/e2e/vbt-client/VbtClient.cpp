// SPDX-License-Identifier: BSD-2-Clause
// The VBT's consumer in the end-to-end scenarios: a UEFI driver-model driver that behaves as
// an IGD's graphics output driver does up to the VBT. It binds to Intel display controllers'
// PCI I/O handles, enables the device, finds VANTREL_PROTOCOL, calls the slot at offset 8 and
// GetVbtData twice, checks each copy as a graphics driver would read it and writes what it saw
// on the debug console, one "vbt-client:" line a step. It drives no display. Built with
// VBT_CLIENT_CHECKS_PORTS it first reads the ids at 00:02.0 and 00:1F.0 through ports 0xCF8
// and 0xCFC, as some Intel GOP drivers do, and stops when 00:02.0 is no Intel device.
#include "ByteOrder.h"
#include "IgdOpRegion.h"
#include "Protocol/DevicePath.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/PciIo.h"
#include "Protocol/VantrelProtocol.h"
#include "Processor.h"
#include "Report.h"

namespace {

using e2e::End;
using e2e::Put;
using e2e::PutDec;
using e2e::PutHex;
using e2e::PutStatus;

constexpr UINT64 kDecodes =
    EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER;
constexpr UINTN kHeaderDwords = 0x40 / 4;
constexpr CHAR8 kVbtSignature[] = "$VBT";
constexpr CHAR8 kBdbSignature[] = "BIOS_DATA_BLOCK ";
constexpr UINTN kBdbHeaderSize = 0x16;
constexpr bool kChecksPorts = VBT_CLIENT_CHECKS_PORTS != 0;

// The firmware's services, set by the entry point before anything else runs.
EFI_BOOT_SERVICES *gBootServices;

void Line(const char *Text) {
  Put("vbt-client: ");
  Put(Text);
}

bool SameBytes(const UINT8 *Bytes, const CHAR8 *Text, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Bytes[Index] != static_cast<UINT8>(Text[Index])) {
      return false;
    }
  }
  return true;
}

// What a graphics driver checks before it reads a single block: the signature, that the BDB
// header lies inside the size and is one, and that the bytes sum to 0.
const char *VbtFault(const UINT8 *Vbt, UINT32 Size, UINT16 *BdbVersion) {
  if (Size < VBT_BDB_OFFSET_OFFSET + 4 || !SameBytes(Vbt, kVbtSignature, 4)) {
    return "no $VBT signature";
  }
  if (ReadLittleEndian(Vbt + VBT_SIZE_OFFSET, 2) != Size) {
    return "its size field differs from the size handed out";
  }
  UINT64 Bdb = ReadLittleEndian(Vbt + VBT_BDB_OFFSET_OFFSET, 4);
  if (Bdb > Size || Size - Bdb < kBdbHeaderSize || !SameBytes(Vbt + Bdb, kBdbSignature, 16)) {
    return "no BDB header inside it";
  }
  *BdbVersion = static_cast<UINT16>(ReadLittleEndian(Vbt + Bdb + BDB_VERSION_OFFSET, 2));
  UINT8 Sum = 0;
  for (UINT32 Index = 0; Index < Size; Index++) {
    Sum = static_cast<UINT8>(Sum + Vbt[Index]);
  }
  return Sum == 0 ? nullptr : "its checksum is wrong";
}

bool GetVbt(const VANTREL_PROTOCOL &Vantrel, const char *Call) {
  EFI_PHYSICAL_ADDRESS Address = 0;
  UINT32 Size = 0;
  EFI_STATUS Status = Vantrel.GetVbtData(&Address, &Size);
  Line("GetVbtData (");
  Put(Call);
  Put(") answered ");
  PutStatus(Status);
  if (EfiError(Status)) {
    End();
    return false;
  }
  UINT16 BdbVersion = 0;
  const char *Fault = VbtFault(reinterpret_cast<const UINT8 *>(Address), Size, &BdbVersion);
  Put(": VBT of ");
  PutHex(Size);
  Put(" bytes");
  if (Fault != nullptr) {
    Put(", refused: ");
    Put(Fault);
    End();
    return false;
  }
  Put(", BDB version ");
  PutDec(BdbVersion);
  Put(", checksum good");
  End();
  return true;
}

// The vendor and device ids of bus 0's Device, function 0, through configuration mechanism 1.
UINT32 IdsThroughPorts(UINT32 Device) {
  EFI_TPL Old = gBootServices->RaiseTPL(TPL_HIGH_LEVEL);
  CpuOut32(0xCF8, 0x80000000U | Device << 11);
  UINT32 Ids = CpuIn32(0xCFC);
  gBootServices->RestoreTPL(Old);
  return Ids;
}

// FALSE when the real 00:02.0 is no Intel device: the IGD this driver serves is not there.
bool RealIgdAnswers() {
  if (!kChecksPorts) {
    return true;
  }
  UINT32 Igd = IdsThroughPorts(2);
  UINT32 Pch = IdsThroughPorts(0x1F);
  Line("through the ports 00:02.0 answers ");
  PutHex(Igd);
  Put(" and 00:1F.0 ");
  PutHex(Pch);
  End();
  return (Igd & 0xFFFF) == 0x8086;
}

// Everything the driver does once it holds the device; FALSE sends Start() back.
bool UseVantrel() {
  VANTREL_PROTOCOL *Vantrel = nullptr;
  EFI_STATUS Status = gBootServices->LocateProtocol(&gVantrelProtocolGuid, nullptr,
                                                    reinterpret_cast<VOID **>(&Vantrel));
  if (EfiError(Status)) {
    Line("VANTREL_PROTOCOL not found: ");
    PutStatus(Status);
    End();
    return false;
  }
  Line("VANTREL_PROTOCOL revision ");
  PutHex(Vantrel->Revision);
  End();
  if (Vantrel->Revision != VANTREL_PROTOCOL_REVISION) {
    return false;
  }
  // The slot at offset 8, called as the consumer's own build knows it: a function of no
  // arguments.
  EFI_STATUS Slot = Vantrel->ReportUnsupported();
  Line("the slot at offset 8 answered ");
  PutStatus(Slot);
  End();
  bool First = GetVbt(*Vantrel, "first call");
  bool Second = GetVbt(*Vantrel, "second call");
  return First && Second;
}

EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                            EFI_DEVICE_PATH_PROTOCOL *) {
  VOID *Path = nullptr;
  EFI_STATUS Status = gBootServices->OpenProtocol(Controller, &gEfiDevicePathProtocolGuid, &Path,
                                                  This->DriverBindingHandle, Controller,
                                                  EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EfiError(Status)) {
    return Status;
  }
  gBootServices->CloseProtocol(Controller, &gEfiDevicePathProtocolGuid, This->DriverBindingHandle,
                               Controller);
  EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
  Status = gBootServices->OpenProtocol(Controller, &gEfiPciIoProtocolGuid,
                                       reinterpret_cast<VOID **>(&PciIo), This->DriverBindingHandle,
                                       Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EfiError(Status)) {
    return Status;
  }
  UINT32 Header[kHeaderDwords] = {};
  Status = PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, 0, kHeaderDwords, Header);
  gBootServices->CloseProtocol(Controller, &gEfiPciIoProtocolGuid, This->DriverBindingHandle,
                               Controller);
  bool Intel = (Header[0] & 0xFFFF) == 0x8086;
  bool Display = (Header[2] >> 24) == 0x03;
  return !EfiError(Status) && Intel && Display ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// BAR0, as the graphics driver finds its registers: one memory range of 16 MiB.
void ReportBar0(EFI_PCI_IO_PROTOCOL *PciIo) {
  VOID *Resources = nullptr;
  EFI_STATUS Status = PciIo->GetBarAttributes(PciIo, 0, nullptr, &Resources);
  Line("BAR0 ");
  if (EfiError(Status)) {
    Put("is not described: ");
    PutStatus(Status);
    End();
    return;
  }
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Bar;
  __builtin_memcpy(&Bar, Resources, sizeof(Bar));
  gBootServices->FreePool(Resources);
  bool Memory =
      Bar.Desc == ACPI_QWORD_ADDRESS_SPACE_DESCRIPTOR && Bar.ResType == ACPI_ADDRESS_SPACE_TYPE_MEM;
  Put(Memory ? "is a memory range of " : "is no memory range, of ");
  PutHex(Bar.AddrLen);
  Put(" bytes");
  End();
}

EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                        EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
  EFI_STATUS Status = gBootServices->OpenProtocol(
      Controller, &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&PciIo),
      This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EfiError(Status)) {
    return Status;
  }
  UINT32 Ids = 0;
  PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, 0, 1, &Ids);
  Line("Start on ");
  PutHex(Ids & 0xFFFF);
  Put(":");
  PutHex(Ids >> 16);
  End();
  UINT64 Supported = 0;
  PciIo->Attributes(PciIo, EfiPciIoAttributeOperationSupported, 0, &Supported);
  Status =
      PciIo->Attributes(PciIo, EfiPciIoAttributeOperationEnable, Supported & kDecodes, nullptr);
  Line("enabling I/O, memory and bus mastering answered ");
  PutStatus(Status);
  End();
  VOID *Path = nullptr;
  gBootServices->OpenProtocol(Controller, &gEfiDevicePathProtocolGuid, &Path,
                              This->DriverBindingHandle, Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  ReportBar0(PciIo);
  if (!EfiError(Status) && RealIgdAnswers() && UseVantrel()) {
    Line("done: the VBT is usable");
    End();
    return EFI_SUCCESS;
  }
  PciIo->Attributes(PciIo, EfiPciIoAttributeOperationDisable, Supported & kDecodes, nullptr);
  gBootServices->CloseProtocol(Controller, &gEfiDevicePathProtocolGuid, This->DriverBindingHandle,
                               Controller);
  gBootServices->CloseProtocol(Controller, &gEfiPciIoProtocolGuid, This->DriverBindingHandle,
                               Controller);
  Line("done: no usable VBT, the device is let go");
  End();
  return EFI_DEVICE_ERROR;
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN,
                       EFI_HANDLE *) {
  EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
  if (!EfiError(gBootServices->HandleProtocol(Controller, &gEfiPciIoProtocolGuid,
                                              reinterpret_cast<VOID **>(&PciIo)))) {
    PciIo->Attributes(PciIo, EfiPciIoAttributeOperationDisable, kDecodes, nullptr);
  }
  gBootServices->CloseProtocol(Controller, &gEfiDevicePathProtocolGuid, This->DriverBindingHandle,
                               Controller);
  gBootServices->CloseProtocol(Controller, &gEfiPciIoProtocolGuid, This->DriverBindingHandle,
                               Controller);
  return EFI_SUCCESS;
}

CHAR8 kLanguages[] = "en";
CHAR16 kDriverName[] = u"VBT client of the end-to-end tests";

EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME2_PROTOCOL *, CHAR8 *Language,
                                CHAR16 **DriverName) {
  if (Language == nullptr || DriverName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (Language[0] != 'e' || Language[1] != 'n') {
    return EFI_UNSUPPORTED;
  }
  *DriverName = kDriverName;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME2_PROTOCOL *, EFI_HANDLE, EFI_HANDLE, CHAR8 *,
                                    CHAR16 **) {
  return EFI_UNSUPPORTED;
}

EFI_DRIVER_BINDING_PROTOCOL gBinding = {Supported, Start, Stop, 0x10, nullptr, nullptr};
EFI_COMPONENT_NAME2_PROTOCOL gName = {GetDriverName, GetControllerName, kLanguages};

} // namespace

extern "C" EFI_STATUS EFIAPI VbtClientEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gBootServices = SystemTable->BootServices;
  VOID *LoadedImage = nullptr;
  EFI_STATUS Status =
      gBootServices->OpenProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, &LoadedImage,
                                  ImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (EfiError(Status)) {
    return Status;
  }
  gBinding.ImageHandle = ImageHandle;
  gBinding.DriverBindingHandle = ImageHandle;
  Status = gBootServices->InstallMultipleProtocolInterfaces(
      &gBinding.DriverBindingHandle, &gEfiDriverBindingProtocolGuid, &gBinding,
      &gEfiComponentName2ProtocolGuid, &gName, nullptr);
  Line("entry installed DriverBinding and ComponentName2: ");
  PutStatus(Status);
  End();
  return Status;
}
