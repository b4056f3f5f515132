// SPDX-License-Identifier: BSD-2-Clause
// The boot services' protocol lookups, hooked so that those a watched image makes show as
// "call:" lines: the hook calls the firmware's own service and writes what it answered. A
// watched image that obtains VANTREL_PROTOCOL gets a record whose operations show as well.
#include "DriverCalls.h"
#include "Protocol/DevicePath.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/PciIo.h"
#include "Protocol/VantrelProtocol.h"

namespace e2e {
namespace {

struct NAMED_GUID {
  const EFI_GUID *Guid;
  const char *Name;
};

constexpr NAMED_GUID kNamedGuids[] = {
    {&gEfiPciIoProtocolGuid, "PciIo"},
    {&gEfiDevicePathProtocolGuid, "DevicePath"},
    {&gVantrelProtocolGuid, "VANTREL_PROTOCOL"},
    {&gEfiLoadedImageProtocolGuid, "LoadedImage"},
    {&gEfiDriverBindingProtocolGuid, "DriverBinding"},
    {&gEfiComponentName2ProtocolGuid, "ComponentName2"},
};

struct FIRMWARE_LOOKUPS {
  EFI_LOCATE_PROTOCOL LocateProtocol;
  EFI_HANDLE_PROTOCOL HandleProtocol;
  EFI_OPEN_PROTOCOL OpenProtocol;
  EFI_CLOSE_PROTOCOL CloseProtocol;
  EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
};

// The firmware's own services, which the hooks call; set once, before any hook can run.
FIRMWARE_LOOKUPS gFirmware;

// What a watched image gets in place of VANTREL_PROTOCOL: the same record whose operations
// write a line and call Vantrel's own.
struct VANTREL_STAND_IN {
  VANTREL_PROTOCOL Record;
  VANTREL_PROTOCOL *Real;
};
VANTREL_STAND_IN gVantrel;

EFI_STATUS EFIAPI ReportUnsupportedThrough() {
  EFI_STATUS Status = gVantrel.Real->ReportUnsupported();
  if (BeginDriverCall(__builtin_return_address(0), "VANTREL_PROTOCOL.ReportUnsupported()")) {
    EndDriverCall(Status);
  }
  return Status;
}

// The BDB version as a graphics driver reads it from the copy, 0 where it lies outside.
UINT64 BdbVersionOf(EFI_PHYSICAL_ADDRESS Vbt, UINT32 Size) {
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Vbt);
  if (Size < 0x20) {
    return 0;
  }
  UINT64 At = Bytes[0x1C] | Bytes[0x1D] << 8 | Bytes[0x1E] << 16 | UINT64{Bytes[0x1F]} << 24;
  return At + 0x12 <= Size ? UINT64{Bytes[At + 0x10]} | UINT64{Bytes[At + 0x11]} << 8 : 0;
}

EFI_STATUS EFIAPI GetVbtDataThrough(EFI_PHYSICAL_ADDRESS *VbtAddress, UINT32 *VbtSize) {
  EFI_STATUS Status = gVantrel.Real->GetVbtData(VbtAddress, VbtSize);
  if (BeginDriverCall(__builtin_return_address(0), "VANTREL_PROTOCOL.GetVbtData(")) {
    if (Status == EFI_SUCCESS) {
      Put("VBT at ");
      PutHex(*VbtAddress);
      Put(" of ");
      PutHex(*VbtSize);
      Put(" bytes, BDB version ");
      PutDec(BdbVersionOf(*VbtAddress, *VbtSize));
    }
    Put(")");
    EndDriverCall(Status);
  }
  return Status;
}

// Hands a watched caller the stand-in where it obtained Vantrel's record.
void StandInForVantrel(const VOID *Caller, const EFI_GUID *Protocol, EFI_STATUS Status,
                       VOID **Interface) {
  if (EfiError(Status) || Protocol == nullptr || Interface == nullptr || *Interface == nullptr ||
      !GuidsEqual(*Protocol, gVantrelProtocolGuid) || !IsWatchedCaller(Caller)) {
    return;
  }
  gVantrel.Real = static_cast<VANTREL_PROTOCOL *>(*Interface);
  gVantrel.Record = {gVantrel.Real->Revision, ReportUnsupportedThrough, GetVbtDataThrough};
  *Interface = &gVantrel.Record;
}

void PutHexDigits(UINT64 Value, UINTN Digits) {
  for (UINTN Index = Digits; Index-- > 0;) {
    PutChar("0123456789abcdef"[(Value >> (Index * 4)) & 0xF]);
  }
}

void PutProtocol(const EFI_GUID *Guid) {
  if (Guid == nullptr) {
    Put("null");
    return;
  }
  PutGuid(*Guid);
}

void PutHandle(EFI_HANDLE Handle) {
  Put("handle ");
  PutHex(reinterpret_cast<UINT64>(Handle));
}

EFI_STATUS EFIAPI LocateProtocolHook(const EFI_GUID *Protocol, VOID *Registration,
                                     VOID **Interface) {
  EFI_STATUS Status = gFirmware.LocateProtocol(Protocol, Registration, Interface);
  StandInForVantrel(__builtin_return_address(0), Protocol, Status, Interface);
  if (BeginDriverCall(__builtin_return_address(0), "LocateProtocol(")) {
    PutProtocol(Protocol);
    Put(")");
    EndDriverCall(Status);
  }
  return Status;
}

EFI_STATUS EFIAPI HandleProtocolHook(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                     VOID **Interface) {
  EFI_STATUS Status = gFirmware.HandleProtocol(Handle, Protocol, Interface);
  StandInForVantrel(__builtin_return_address(0), Protocol, Status, Interface);
  if (BeginDriverCall(__builtin_return_address(0), "HandleProtocol(")) {
    PutHandle(Handle);
    Put(", ");
    PutProtocol(Protocol);
    Put(")");
    EndDriverCall(Status);
  }
  return Status;
}

EFI_STATUS EFIAPI OpenProtocolHook(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface,
                                   EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle,
                                   UINT32 Attributes) {
  EFI_STATUS Status = gFirmware.OpenProtocol(Handle, Protocol, Interface, AgentHandle,
                                             ControllerHandle, Attributes);
  StandInForVantrel(__builtin_return_address(0), Protocol, Status, Interface);
  if (BeginDriverCall(__builtin_return_address(0), "OpenProtocol(")) {
    PutHandle(Handle);
    Put(", ");
    PutProtocol(Protocol);
    Put(", attributes ");
    PutHex(Attributes);
    Put(")");
    EndDriverCall(Status);
  }
  return Status;
}

EFI_STATUS EFIAPI CloseProtocolHook(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                    EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle) {
  EFI_STATUS Status = gFirmware.CloseProtocol(Handle, Protocol, AgentHandle, ControllerHandle);
  if (BeginDriverCall(__builtin_return_address(0), "CloseProtocol(")) {
    PutHandle(Handle);
    Put(", ");
    PutProtocol(Protocol);
    Put(")");
    EndDriverCall(Status);
  }
  return Status;
}

EFI_STATUS EFIAPI LocateHandleBufferHook(EFI_LOCATE_SEARCH_TYPE SearchType,
                                         const EFI_GUID *Protocol, VOID *SearchKey,
                                         UINTN *NoHandles, EFI_HANDLE **Buffer) {
  EFI_STATUS Status =
      gFirmware.LocateHandleBuffer(SearchType, Protocol, SearchKey, NoHandles, Buffer);
  if (BeginDriverCall(__builtin_return_address(0), "LocateHandleBuffer(")) {
    PutProtocol(SearchType == ByProtocol ? Protocol : nullptr);
    Put(")");
    EndDriverCall(Status);
  }
  return Status;
}

} // namespace

void PutGuid(const EFI_GUID &Guid) {
  for (const NAMED_GUID &Named : kNamedGuids) {
    if (GuidsEqual(Guid, *Named.Guid)) {
      Put(Named.Name);
      return;
    }
  }
  PutHexDigits(Guid.Data1, 8);
  PutChar('-');
  PutHexDigits(Guid.Data2, 4);
  PutChar('-');
  PutHexDigits(Guid.Data3, 4);
  for (UINTN Index = 0; Index < sizeof(Guid.Data4); Index++) {
    if (Index == 0 || Index == 2) {
      PutChar('-');
    }
    PutHexDigits(Guid.Data4[Index], 2);
  }
}

// The table's CRC is left as it was: firmware and drivers check it only when they are handed it.
void HookProtocolLookups(EFI_BOOT_SERVICES *BootServices) {
  if (gFirmware.LocateProtocol != nullptr) {
    return;
  }
  EFI_TPL Old = BootServices->RaiseTPL(TPL_HIGH_LEVEL);
  gFirmware = {BootServices->LocateProtocol, BootServices->HandleProtocol,
               BootServices->OpenProtocol, BootServices->CloseProtocol,
               BootServices->LocateHandleBuffer};
  BootServices->LocateProtocol = LocateProtocolHook;
  BootServices->HandleProtocol = HandleProtocolHook;
  BootServices->OpenProtocol = OpenProtocolHook;
  BootServices->CloseProtocol = CloseProtocolHook;
  BootServices->LocateHandleBuffer = LocateHandleBufferHook;
  BootServices->RestoreTPL(Old);
}

} // namespace e2e
