// SPDX-License-Identifier: BSD-2-Clause
// EFI_BOOT_SERVICES and the values passed to its services. Slots that nothing here calls are
// kept as pointer-sized placeholders, so every later slot keeps its offset in the table.
#pragma once

#include "Uefi/Status.h"
#include "Uefi/TableHeader.h"

// Firmware enums are 32-bit integers with named values: a value unknown here passes through.
typedef UINT32 EFI_MEMORY_TYPE;
constexpr EFI_MEMORY_TYPE EfiReservedMemoryType = 0;
constexpr EFI_MEMORY_TYPE EfiLoaderCode = 1;
constexpr EFI_MEMORY_TYPE EfiLoaderData = 2;
constexpr EFI_MEMORY_TYPE EfiBootServicesCode = 3;
constexpr EFI_MEMORY_TYPE EfiBootServicesData = 4;
constexpr EFI_MEMORY_TYPE EfiRuntimeServicesCode = 5;
constexpr EFI_MEMORY_TYPE EfiRuntimeServicesData = 6;
constexpr EFI_MEMORY_TYPE EfiConventionalMemory = 7;
constexpr EFI_MEMORY_TYPE EfiUnusableMemory = 8;
constexpr EFI_MEMORY_TYPE EfiACPIReclaimMemory = 9;
constexpr EFI_MEMORY_TYPE EfiACPIMemoryNVS = 10;
constexpr EFI_MEMORY_TYPE EfiMemoryMappedIO = 11;
constexpr EFI_MEMORY_TYPE EfiMemoryMappedIOPortSpace = 12;
constexpr EFI_MEMORY_TYPE EfiPalCode = 13;
constexpr EFI_MEMORY_TYPE EfiPersistentMemory = 14;
// The last memory type named above is 14, so 15 has no name here and reaches callers as a bare
// number, as does a value above 16.
constexpr EFI_MEMORY_TYPE EfiMaxMemoryType = 16;

// Decides how AllocatePages reads the address passed in through Memory: ignored for
// AllocateAnyPages, the highest acceptable address for AllocateMaxAddress, the exact start for
// AllocateAddress.
typedef UINT32 EFI_ALLOCATE_TYPE;
constexpr EFI_ALLOCATE_TYPE AllocateAnyPages = 0;
constexpr EFI_ALLOCATE_TYPE AllocateMaxAddress = 1;
constexpr EFI_ALLOCATE_TYPE AllocateAddress = 2;

// A larger number means a higher priority. A level may be raised only to an equal or higher one,
// and code running above TPL_APPLICATION holds back notifications at or below its own level.
constexpr EFI_TPL TPL_APPLICATION = 4;
constexpr EFI_TPL TPL_CALLBACK = 8;
constexpr EFI_TPL TPL_NOTIFY = 16;
constexpr EFI_TPL TPL_HIGH_LEVEL = 31;

// Separate bits, combined with OR in the Type argument of CreateEvent. The two notify bits exclude
// each other.
constexpr UINT32 EVT_TIMER = 0x80000000;
constexpr UINT32 EVT_RUNTIME = 0x40000000;
constexpr UINT32 EVT_NOTIFY_WAIT = 0x00000100;
constexpr UINT32 EVT_NOTIFY_SIGNAL = 0x00000200;

typedef UINT32 EFI_INTERFACE_TYPE;
constexpr EFI_INTERFACE_TYPE EFI_NATIVE_INTERFACE = 0;

// Selects which argument LocateHandleBuffer uses: Protocol for ByProtocol, the registration value
// in SearchKey for ByRegisterNotify, neither for AllHandles.
typedef UINT32 EFI_LOCATE_SEARCH_TYPE;
constexpr EFI_LOCATE_SEARCH_TYPE AllHandles = 0;
constexpr EFI_LOCATE_SEARCH_TYPE ByRegisterNotify = 1;
constexpr EFI_LOCATE_SEARCH_TYPE ByProtocol = 2;

constexpr UINT32 EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL = 0x00000001;
constexpr UINT32 EFI_OPEN_PROTOCOL_GET_PROTOCOL = 0x00000002;
constexpr UINT32 EFI_OPEN_PROTOCOL_TEST_PROTOCOL = 0x00000004;
constexpr UINT32 EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER = 0x00000008;
constexpr UINT32 EFI_OPEN_PROTOCOL_BY_DRIVER = 0x00000010;
constexpr UINT32 EFI_OPEN_PROTOCOL_EXCLUSIVE = 0x00000020;

// One range of the memory map. Pages are 4 KiB: a PhysicalStart of 0x100000 with 16 pages ends
// just before 0x110000.
typedef struct {
  UINT32 Type;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_VIRTUAL_ADDRESS VirtualStart;
  UINT64 NumberOfPages;
  UINT64 Attribute;
} EFI_MEMORY_DESCRIPTOR;

// Type takes 4 bytes and 4 bytes of padding align PhysicalStart, then four 8-byte fields follow: 8
// + 32 = 40. Firmware may use larger descriptors, so step through a map by the returned
// DescriptorSize and not by this size.
static_assert(sizeof(EFI_MEMORY_DESCRIPTOR) == 40);
static_assert(OFFSET_OF(EFI_MEMORY_DESCRIPTOR, PhysicalStart) == 8);
static_assert(OFFSET_OF(EFI_MEMORY_DESCRIPTOR, NumberOfPages) == 24);

// Left incomplete: the services below take only pointers to it, so its layout is not needed here.
typedef struct EFI_DEVICE_PATH_PROTOCOL EFI_DEVICE_PATH_PROTOCOL;

// Called by the firmware, so an implementation must carry EFIAPI. Context is the NotifyContext
// given to CreateEvent and must stay valid until the event is closed.
typedef VOID(EFIAPI *EFI_EVENT_NOTIFY)(EFI_EVENT Event, VOID *Context);

typedef EFI_TPL(EFIAPI *EFI_RAISE_TPL)(EFI_TPL NewTpl);
typedef VOID(EFIAPI *EFI_RESTORE_TPL)(EFI_TPL OldTpl);
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_PAGES)(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                               UINTN Pages, EFI_PHYSICAL_ADDRESS *Memory);
typedef EFI_STATUS(EFIAPI *EFI_FREE_PAGES)(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages);
typedef EFI_STATUS(EFIAPI *EFI_GET_MEMORY_MAP)(UINTN *MemoryMapSize,
                                               EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                                               UINTN *DescriptorSize, UINT32 *DescriptorVersion);
typedef EFI_STATUS(EFIAPI *EFI_ALLOCATE_POOL)(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer);
typedef EFI_STATUS(EFIAPI *EFI_FREE_POOL)(VOID *Buffer);
typedef EFI_STATUS(EFIAPI *EFI_CREATE_EVENT)(UINT32 Type, EFI_TPL NotifyTpl,
                                             EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                                             EFI_EVENT *Event);
typedef EFI_STATUS(EFIAPI *EFI_SIGNAL_EVENT)(EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI *EFI_CLOSE_EVENT)(EFI_EVENT Event);
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE *Handle,
                                                           const EFI_GUID *Protocol,
                                                           EFI_INTERFACE_TYPE InterfaceType,
                                                           VOID *Interface);
typedef EFI_STATUS(EFIAPI *EFI_REINSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE Handle,
                                                             const EFI_GUID *Protocol,
                                                             VOID *OldInterface,
                                                             VOID *NewInterface);
typedef EFI_STATUS(EFIAPI *EFI_UNINSTALL_PROTOCOL_INTERFACE)(EFI_HANDLE Handle,
                                                             const EFI_GUID *Protocol,
                                                             VOID *Interface);
typedef EFI_STATUS(EFIAPI *EFI_HANDLE_PROTOCOL)(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                                VOID **Interface);
typedef EFI_STATUS(EFIAPI *EFI_REGISTER_PROTOCOL_NOTIFY)(const EFI_GUID *Protocol, EFI_EVENT Event,
                                                         VOID **Registration);
typedef EFI_STATUS(EFIAPI *EFI_LOAD_IMAGE)(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle,
                                           EFI_DEVICE_PATH_PROTOCOL *DevicePath, VOID *SourceBuffer,
                                           UINTN SourceSize, EFI_HANDLE *ImageHandle);
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_START)(EFI_HANDLE ImageHandle, UINTN *ExitDataSize,
                                            CHAR16 **ExitData);
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_UNLOAD)(EFI_HANDLE ImageHandle);
typedef EFI_STATUS(EFIAPI *EFI_STALL)(UINTN Microseconds);
typedef EFI_STATUS(EFIAPI *EFI_SET_WATCHDOG_TIMER)(UINTN Timeout, UINT64 WatchdogCode,
                                                   UINTN DataSize, CHAR16 *WatchdogData);
typedef EFI_STATUS(EFIAPI *EFI_CONNECT_CONTROLLER)(EFI_HANDLE ControllerHandle,
                                                   EFI_HANDLE *DriverImageHandle,
                                                   EFI_DEVICE_PATH_PROTOCOL *RemainingDevicePath,
                                                   BOOLEAN Recursive);
typedef EFI_STATUS(EFIAPI *EFI_OPEN_PROTOCOL)(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                              VOID **Interface, EFI_HANDLE AgentHandle,
                                              EFI_HANDLE ControllerHandle, UINT32 Attributes);
typedef EFI_STATUS(EFIAPI *EFI_CLOSE_PROTOCOL)(EFI_HANDLE Handle, const EFI_GUID *Protocol,
                                               EFI_HANDLE AgentHandle, EFI_HANDLE ControllerHandle);
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_HANDLE_BUFFER)(EFI_LOCATE_SEARCH_TYPE SearchType,
                                                     const EFI_GUID *Protocol, VOID *SearchKey,
                                                     UINTN *NoHandles, EFI_HANDLE **Buffer);
typedef EFI_STATUS(EFIAPI *EFI_LOCATE_PROTOCOL)(const EFI_GUID *Protocol, VOID *Registration,
                                                VOID **Interface);
// Variadic: GUID and interface pointer pairs closed by a null pointer. The closing argument
// must be a pointer (nullptr), never the integer 0: only a pointer fills the whole 8-byte slot.
typedef EFI_STATUS(EFIAPI *EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES)(EFI_HANDLE *Handle, ...);
typedef EFI_STATUS(EFIAPI *EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES)(EFI_HANDLE Handle, ...);
typedef VOID(EFIAPI *EFI_COPY_MEM)(VOID *Destination, VOID *Source, UINTN Length);
typedef VOID(EFIAPI *EFI_SET_MEM)(VOID *Buffer, UINTN Size, UINT8 Value);

// Stored little-endian, so the low byte 0x42, 'B', comes first in memory.
constexpr UINT64 EFI_BOOT_SERVICES_SIGNATURE = 0x56524553544f4f42ULL; // "BOOTSERV"

typedef struct {
  EFI_TABLE_HEADER Hdr;
  EFI_RAISE_TPL RaiseTPL;
  EFI_RESTORE_TPL RestoreTPL;
  EFI_ALLOCATE_PAGES AllocatePages;
  EFI_FREE_PAGES FreePages;
  EFI_GET_MEMORY_MAP GetMemoryMap;
  EFI_ALLOCATE_POOL AllocatePool;
  EFI_FREE_POOL FreePool;
  EFI_CREATE_EVENT CreateEvent;
  VOID *SetTimer;
  VOID *WaitForEvent;
  EFI_SIGNAL_EVENT SignalEvent;
  EFI_CLOSE_EVENT CloseEvent;
  VOID *CheckEvent;
  EFI_INSTALL_PROTOCOL_INTERFACE InstallProtocolInterface;
  EFI_REINSTALL_PROTOCOL_INTERFACE ReinstallProtocolInterface;
  EFI_UNINSTALL_PROTOCOL_INTERFACE UninstallProtocolInterface;
  EFI_HANDLE_PROTOCOL HandleProtocol;
  VOID *Reserved;
  EFI_REGISTER_PROTOCOL_NOTIFY RegisterProtocolNotify;
  VOID *LocateHandle;
  VOID *LocateDevicePath;
  VOID *InstallConfigurationTable;
  EFI_LOAD_IMAGE LoadImage;
  EFI_IMAGE_START StartImage;
  VOID *Exit;
  EFI_IMAGE_UNLOAD UnloadImage;
  VOID *ExitBootServices;
  VOID *GetNextMonotonicCount;
  EFI_STALL Stall;
  EFI_SET_WATCHDOG_TIMER SetWatchdogTimer;
  EFI_CONNECT_CONTROLLER ConnectController;
  VOID *DisconnectController;
  EFI_OPEN_PROTOCOL OpenProtocol;
  EFI_CLOSE_PROTOCOL CloseProtocol;
  VOID *OpenProtocolInformation;
  VOID *ProtocolsPerHandle;
  EFI_LOCATE_HANDLE_BUFFER LocateHandleBuffer;
  EFI_LOCATE_PROTOCOL LocateProtocol;
  EFI_INSTALL_MULTIPLE_PROTOCOL_INTERFACES InstallMultipleProtocolInterfaces;
  EFI_UNINSTALL_MULTIPLE_PROTOCOL_INTERFACES UninstallMultipleProtocolInterfaces;
  VOID *CalculateCrc32;
  EFI_COPY_MEM CopyMem;
  EFI_SET_MEM SetMem;
  VOID *CreateEventEx;
} EFI_BOOT_SERVICES;

static_assert(sizeof(EFI_BOOT_SERVICES) == 0x178);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, RaiseTPL) == 0x18);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, AllocatePages) == 0x28);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, FreePages) == 0x30);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, GetMemoryMap) == 0x38);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, CreateEvent) == 0x50);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, SignalEvent) == 0x68);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, CloseEvent) == 0x70);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, InstallProtocolInterface) == 0x80);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, UninstallProtocolInterface) == 0x90);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, HandleProtocol) == 0x98);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, RegisterProtocolNotify) == 0xA8);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, LoadImage) == 0xC8);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, StartImage) == 0xD0);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, Stall) == 0xF8);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, ConnectController) == 0x108);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, OpenProtocol) == 0x118);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, CloseProtocol) == 0x120);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, LocateHandleBuffer) == 0x138);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, LocateProtocol) == 0x140);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, InstallMultipleProtocolInterfaces) == 0x148);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, CopyMem) == 0x160);
static_assert(OFFSET_OF(EFI_BOOT_SERVICES, SetMem) == 0x168);
