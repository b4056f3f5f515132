// SPDX-License-Identifier: BSD-2-Clause
// The boot-services table of the simulated firmware. Each service logs its call, honours
// injected failures, and then does what the UEFI standard says of it.
#include "sim/UefiFirmware.h"

#include "ServiceCalls.h"
#include "sim/Machine.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace sim {
namespace {

// Fills the boot-services table with functions that act on the current machine's memory, event and
// protocol models. Most services open a call-log scope first, return an injected status if there
// is one, check their pointers, and only then call the model and log its result. The two TPL
// functions go straight to the event model, and CopyMem, SetMem and Stall are logged but take no
// injected failures. The constructor wires the tables together and points unsupported slots at
// stubs that halt the machine.
EFI_TPL EFIAPI RaiseTpl(EFI_TPL NewTpl) {
  return M().Firmware.Events.Raise(NewTpl);
}

VOID EFIAPI RestoreTpl(EFI_TPL OldTpl) {
  M().Firmware.Events.Restore(OldTpl);
}

EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                EFI_PHYSICAL_ADDRESS *Memory) {
  // The call is logged before its arguments are checked, so refused calls show up too; a null
  // Memory is logged as 0.
  CallLog::Scope Call =
      M().Calls.Begin("AllocatePages", {Type, MemoryType, Pages, Memory != nullptr ? *Memory : 0});
  // An injected status ends the call before memory or the caller's variable changes.
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  if (Memory == nullptr) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  // Works on a copy, so a failed allocation leaves the caller's variable alone. On entry it holds
  // the wanted address or the upper limit, depending on Type.
  EFI_PHYSICAL_ADDRESS Address = *Memory;
  EFI_STATUS Status = M().Memory.AllocatePages(Type, MemoryType, Pages, Address);
  if (EfiError(Status)) {
    return Call.Finish(Status);
  }
  *Memory = Address;
  return Call.Finish(Status, {Address});
}

EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  CallLog::Scope Call = M().Calls.Begin("FreePages", {Memory, Pages});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  EFI_STATUS Status = M().Memory.FreePages(Memory, Pages);
  if (EfiError(Status)) {
    // The firmware refuses the range, but a caller that frees what it does not own has lost
    // track of its memory.
    char What[96];
    std::snprintf(What, sizeof(What), "FreePages of %llu pages at %#llx, which are not allocated",
                  static_cast<unsigned long long>(Pages), static_cast<unsigned long long>(Memory));
    // The fault is recorded on top of the error status, so it stays on record even if the caller
    // ignores the result.
    M().Fault(What);
  }
  return Call.Finish(Status);
}

EFI_STATUS EFIAPI GetMemoryMap(UINTN *MapSize, EFI_MEMORY_DESCRIPTOR *Map, UINTN *MapKey,
                               UINTN *DescriptorSize, UINT32 *DescriptorVersion) {
  CallLog::Scope Call = M().Calls.Begin("GetMemoryMap", {MapSize != nullptr ? *MapSize : 0});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  if (MapSize == nullptr) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  std::vector<PhysicalMemory::Range> Ranges = M().Memory.Map();
  // One descriptor per range: with free memory on both sides of a single allocation there are
  // three, 120 bytes at 40 bytes each.
  UINTN Needed = Ranges.size() * sizeof(EFI_MEMORY_DESCRIPTOR);
  // The size is tested before the other pointers, so a caller can ask for the needed size with
  // *MapSize at 0 and a null Map.
  if (*MapSize < Needed) {
    *MapSize = Needed;
    return Call.Finish(EFI_BUFFER_TOO_SMALL);
  }
  if (Map == nullptr || MapKey == nullptr || DescriptorSize == nullptr ||
      DescriptorVersion == nullptr) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  for (size_t Index = 0; Index < Ranges.size(); Index++) {
    // Virtual start and attributes are reported as 0.
    Map[Index] =
        EFI_MEMORY_DESCRIPTOR{Ranges[Index].Type, Ranges[Index].Start, 0, Ranges[Index].Pages, 0};
  }
  *MapSize = Needed;
  *MapKey = M().Calls.All().size();
  *DescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR);
  *DescriptorVersion = 1;
  return Call.Finish(EFI_SUCCESS);
}

EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify,
                              VOID *Context, EFI_EVENT *Event) {
  // The notify function is cast to an object pointer because Bits takes no function pointers.
  CallLog::Scope Call = M().Calls.Begin(
      "CreateEvent", {Type, NotifyTpl, Bits(reinterpret_cast<void *>(Notify)), Bits(Context)});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  EFI_STATUS Status = M().Firmware.Events.Create(Type, NotifyTpl, Notify, Context, Event);
  // *Event is read only on success, as it need not hold a valid event otherwise; a failure logs 0.
  return Call.Finish(Status, {EfiError(Status) ? 0 : Bits(*Event)});
}

EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event) {
  CallLog::Scope Call = M().Calls.Begin("SignalEvent", {Bits(Event)});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  return Call.Finish(M().Firmware.Events.Signal(Event));
}

EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event) {
  CallLog::Scope Call = M().Calls.Begin("CloseEvent", {Bits(Event)});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  EFI_STATUS Status = M().Firmware.Events.Close(Event);
  // Registrations go only once the event is really closed. Dropping them after a failed close
  // would silence an event still in use, and keeping them after a good one would let Install
  // signal a closed event.
  if (!EfiError(Status)) {
    M().Firmware.Protocols.DropRegistrationsOf(Event);
  }
  return Call.Finish(Status);
}

EFI_STATUS EFIAPI InstallProtocolInterface(EFI_HANDLE *Handle, const EFI_GUID *Protocol,
                                           EFI_INTERFACE_TYPE InterfaceType, VOID *Interface) {
  CallLog::Scope Call = M().Calls.Begin(
      "InstallProtocolInterface", {Bits(Handle), Bits(Protocol), InterfaceType, Bits(Interface)});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  // EFI_NATIVE_INTERFACE is the only interface type the UEFI standard defines.
  if (Protocol == nullptr || InterfaceType != EFI_NATIVE_INTERFACE) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  return Call.Finish(M().Firmware.Protocols.Install(Handle, *Protocol, Interface));
}

EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                             VOID *Interface) {
  CallLog::Scope Call = M().Calls.Begin("UninstallProtocolInterface",
                                        {Bits(Handle), Bits(Protocol), Bits(Interface)});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  if (Protocol == nullptr) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  return Call.Finish(M().Firmware.Protocols.Uninstall(Handle, *Protocol, Interface));
}

EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface) {
  CallLog::Scope Call = M().Calls.Begin("HandleProtocol", {Bits(Handle), Bits(Protocol)});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  // Only the GUID is checked here, since it is dereferenced for the call; the database itself
  // rejects a bad handle or a null Interface.
  if (Protocol == nullptr) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  return Call.Finish(M().Firmware.Protocols.HandleProtocol(Handle, *Protocol, Interface));
}

EFI_STATUS EFIAPI RegisterProtocolNotify(const EFI_GUID *Protocol, EFI_EVENT Event,
                                         VOID **Registration) {
  CallLog::Scope Call = M().Calls.Begin("RegisterProtocolNotify", {Bits(Protocol), Bits(Event)});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  if (Protocol == nullptr) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  // On success *Registration holds the key to pass to LocateProtocol, which then walks through the
  // matching interfaces.
  EFI_STATUS Status = M().Firmware.Protocols.RegisterNotify(*Protocol, Event, Registration);
  return Call.Finish(Status, {EfiError(Status) ? 0 : Bits(*Registration)});
}

EFI_STATUS EFIAPI LocateProtocol(const EFI_GUID *Protocol, VOID *Registration, VOID **Interface) {
  CallLog::Scope Call = M().Calls.Begin("LocateProtocol", {Bits(Protocol), Bits(Registration)});
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  if (Protocol == nullptr) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  // A null Registration is valid and asks for the first matching interface.
  EFI_STATUS Status = M().Firmware.Protocols.Locate(*Protocol, Registration, Interface);
  return Call.Finish(Status, {EfiError(Status) ? 0 : Bits(*Interface)});
}

// Installs each GUID and interface pair in turn; on a failure the pairs already installed are
// taken off again, so that the handle is left as it was.
EFI_STATUS EFIAPI InstallMultipleProtocolInterfaces(EFI_HANDLE *Handle, ...) {
  VA_LIST Arguments;
  VA_START(Arguments, Handle);
  // The pairs are gathered before anything is installed, so the log entry opened below shows the
  // complete argument list.
  std::vector<std::pair<const EFI_GUID *, VOID *>> Pairs;
  for (;;) {
    const auto *Guid = VA_ARG(Arguments, const EFI_GUID *);
    // A single null GUID ends the list with no interface after it, so the second argument may be
    // fetched only past this test.
    if (Guid == nullptr) {
      break;
    }
    Pairs.emplace_back(Guid, VA_ARG(Arguments, VOID *));
  }
  VA_END(Arguments);
  std::vector<UINT64> Logged{Bits(Handle)};
  for (const auto &[Guid, Interface] : Pairs) {
    Logged.push_back(Bits(Guid));
    Logged.push_back(Bits(Interface));
  }
  CallLog::Scope Call = M().Calls.Begin("InstallMultipleProtocolInterfaces", Logged);
  // Sits ahead of the install loop, so an injected failure needs no undoing.
  if (auto Injected = Call.Injected()) {
    return Call.Finish(*Injected);
  }
  if (Handle == nullptr) {
    return Call.Finish(EFI_INVALID_PARAMETER);
  }
  ProtocolDatabase &Protocols = M().Firmware.Protocols;
  // Install writes a new handle to *Handle when it is null, so the caller's value is saved for the
  // failure path.
  EFI_HANDLE Original = *Handle;
  for (size_t Index = 0; Index < Pairs.size(); Index++) {
    EFI_STATUS Status = Protocols.Install(Handle, *Pairs[Index].first, Pairs[Index].second);
    if (EfiError(Status)) {
      // Only pairs before the failed one were installed: a failure at the third pair, Index 2,
      // removes pairs 0 and 1. This must run before *Handle is reset, because the entries are
      // filed under the handle it holds now. Events that Install has already signalled are not
      // taken back.
      for (size_t Undo = 0; Undo < Index; Undo++) {
        Protocols.Uninstall(*Handle, *Pairs[Undo].first, Pairs[Undo].second);
      }
      *Handle = Original;
      return Call.Finish(Status);
    }
  }
  return Call.Finish(EFI_SUCCESS, {Bits(*Handle)});
}

VOID EFIAPI CopyMem(VOID *Destination, VOID *Source, UINTN Length) {
  // Finished at once with success, as the service has no status to return and the copy cannot
  // report an error.
  M().Calls.Begin("CopyMem", {Bits(Destination), Bits(Source), Length}).Finish(EFI_SUCCESS);
  // The standard allows the two buffers to overlap, which rules out memcpy.
  std::memmove(Destination, Source, Length);
}

VOID EFIAPI SetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  M().Calls.Begin("SetMem", {Bits(Buffer), Size, Value}).Finish(EFI_SUCCESS);
  // SetMem takes the size before the value, memset the other way round.
  std::memset(Buffer, Value, Size);
}

EFI_STATUS EFIAPI Stall(UINTN Microseconds) {
  // Returns without waiting here; the requested time only goes to the log.
  return M().Calls.Begin("Stall", {Microseconds}).Finish(EFI_SUCCESS);
}

// A slot of the table that nothing here models. The drivers must not reach one: it is reported
// as a fault and the machine halts, whatever arguments came with the call.
template <size_t Offset>
EFI_STATUS EFIAPI Unmodelled() {
  // The offset is a template argument, so each slot gets a function of its own and the message can
  // tell which service was called.
  M().Fault("boot service at table offset " + std::to_string(Offset) + " is not modelled");
  // Halt must not return, since there is no status to hand back after it.
  M().Halt("call of an unmodelled boot service");
}

// Yields the stub as a VOID pointer, which fits the table's untyped slots directly; typed slots
// need a cast to their function type.
template <size_t Offset>
VOID *UnmodelledSlot() {
  return reinterpret_cast<VOID *>(&Unmodelled<Offset>);
}

} // namespace

UefiFirmware::UefiFirmware() {
  EFI_BOOT_SERVICES &Bs = BootServices;
  Bs.Hdr = {EFI_BOOT_SERVICES_SIGNATURE, 0x00020046, sizeof(EFI_BOOT_SERVICES), 0, 0};
  Bs.RaiseTPL = RaiseTpl;
  Bs.RestoreTPL = RestoreTpl;
  Bs.AllocatePages = AllocatePages;
  Bs.FreePages = FreePages;
  Bs.GetMemoryMap = GetMemoryMap;
  // Nothing here may use pool memory.
  Bs.AllocatePool = reinterpret_cast<EFI_ALLOCATE_POOL>(UnmodelledSlot<0x40>());
  Bs.FreePool = reinterpret_cast<EFI_FREE_POOL>(UnmodelledSlot<0x48>());
  Bs.CreateEvent = CreateEvent;
  Bs.SetTimer = UnmodelledSlot<0x58>();
  Bs.WaitForEvent = UnmodelledSlot<0x60>();
  Bs.SignalEvent = SignalEvent;
  Bs.CloseEvent = CloseEvent;
  Bs.CheckEvent = UnmodelledSlot<0x78>();
  Bs.InstallProtocolInterface = InstallProtocolInterface;
  Bs.ReinstallProtocolInterface =
      reinterpret_cast<EFI_REINSTALL_PROTOCOL_INTERFACE>(UnmodelledSlot<0x88>());
  Bs.UninstallProtocolInterface = UninstallProtocolInterface;
  Bs.HandleProtocol = HandleProtocol;
  Bs.Reserved = UnmodelledSlot<0xA0>();
  Bs.RegisterProtocolNotify = RegisterProtocolNotify;
  Bs.LocateHandle = UnmodelledSlot<0xB0>();
  Bs.LocateDevicePath = UnmodelledSlot<0xB8>();
  Bs.InstallConfigurationTable = UnmodelledSlot<0xC0>();
  Bs.LoadImage = reinterpret_cast<EFI_LOAD_IMAGE>(UnmodelledSlot<0xC8>());
  Bs.StartImage = reinterpret_cast<EFI_IMAGE_START>(UnmodelledSlot<0xD0>());
  Bs.Exit = UnmodelledSlot<0xD8>();
  Bs.UnloadImage = reinterpret_cast<EFI_IMAGE_UNLOAD>(UnmodelledSlot<0xE0>());
  Bs.ExitBootServices = UnmodelledSlot<0xE8>();
  Bs.GetNextMonotonicCount = UnmodelledSlot<0xF0>();
  Bs.Stall = Stall;
  Bs.SetWatchdogTimer = reinterpret_cast<EFI_SET_WATCHDOG_TIMER>(UnmodelledSlot<0x100>());
  Bs.ConnectController = reinterpret_cast<EFI_CONNECT_CONTROLLER>(UnmodelledSlot<0x108>());
  Bs.DisconnectController = UnmodelledSlot<0x110>();
  Bs.OpenProtocol = reinterpret_cast<EFI_OPEN_PROTOCOL>(UnmodelledSlot<0x118>());
  Bs.CloseProtocol = reinterpret_cast<EFI_CLOSE_PROTOCOL>(UnmodelledSlot<0x120>());
  Bs.OpenProtocolInformation = UnmodelledSlot<0x128>();
  Bs.ProtocolsPerHandle = UnmodelledSlot<0x130>();
  Bs.LocateHandleBuffer = reinterpret_cast<EFI_LOCATE_HANDLE_BUFFER>(UnmodelledSlot<0x138>());
  Bs.LocateProtocol = LocateProtocol;
  Bs.InstallMultipleProtocolInterfaces = InstallMultipleProtocolInterfaces;
  Bs.UninstallMultipleProtocolInterfaces =
      reinterpret_cast<EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES>(UnmodelledSlot<0x150>());
  Bs.CalculateCrc32 = UnmodelledSlot<0x158>();
  Bs.CopyMem = CopyMem;
  Bs.SetMem = SetMem;
  Bs.CreateEventEx = UnmodelledSlot<0x170>();

  RuntimeServices.Hdr = {0x56524553544e5552ULL, 0x00020046, sizeof(EFI_RUNTIME_SERVICES), 0, 0};

  SystemTable.Hdr = {EFI_SYSTEM_TABLE_SIGNATURE, 0x00020046, sizeof(EFI_SYSTEM_TABLE), 0, 0};
  static CHAR16 Vendor[] = u"sim";
  SystemTable.FirmwareVendor = Vendor;
  SystemTable.BootServices = &BootServices;
  SystemTable.RuntimeServices = &RuntimeServices;
}

// Asks the database directly, so the lookup leaves no trace in the call log and no injected
// failure applies. It finds the oldest interface installed for the GUID, or returns null if there
// is none.
VOID *UefiFirmware::FindProtocol(const EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  return EfiError(Protocols.Locate(Guid, nullptr, &Interface)) ? nullptr : Interface;
}

} // namespace sim
