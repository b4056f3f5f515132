// SPDX-License-Identifier: BSD-2-Clause
// EFI_SYSTEM_TABLE, the table an image entry point receives.
#pragma once

#include "Uefi/BootServices.h"
#include "Uefi/RuntimeServices.h"

// Little-endian like the boot services signature: the low byte 0x49, 'I', is first in memory.
constexpr UINT64 EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249ULL; // "IBI SYST"

// Four bytes of padding follow FirmwareRevision, which puts ConsoleInHandle at 24 + 8 + 4 + 4 =
// 0x28. The console protocols stay untyped pointers.
typedef struct {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  VOID *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  VOID *ConOut;
  EFI_HANDLE StandardErrorHandle;
  VOID *StdErr;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  EFI_BOOT_SERVICES *BootServices;
  UINTN NumberOfTableEntries;
  VOID *ConfigurationTable;
} EFI_SYSTEM_TABLE;

static_assert(sizeof(EFI_SYSTEM_TABLE) == 0x78);
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, ConsoleInHandle) == 0x28);
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, RuntimeServices) == 0x58);
static_assert(OFFSET_OF(EFI_SYSTEM_TABLE, BootServices) == 0x60);

// The firmware calls the entry point, so it must use EFIAPI.
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_ENTRY_POINT)(EFI_HANDLE ImageHandle,
                                                  EFI_SYSTEM_TABLE *SystemTable);
