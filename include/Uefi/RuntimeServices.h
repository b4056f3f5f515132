// SPDX-License-Identifier: BSD-2-Clause
// EFI_RUNTIME_SERVICES as far as it is called here, by the test application: GetVariable, which
// reads the Secure Boot state, and ResetSystem, which powers the virtual machine off. The other
// slots are placeholders that keep those offsets.
#pragma once

#include "Uefi/TableHeader.h"

typedef UINT32 EFI_RESET_TYPE;
constexpr EFI_RESET_TYPE EfiResetCold = 0;
constexpr EFI_RESET_TYPE EfiResetWarm = 1;
constexpr EFI_RESET_TYPE EfiResetShutdown = 2;

// The vendor GUID of the variables the UEFI standard defines (SecureBoot, SetupMode, ...).
inline constexpr EFI_GUID gEfiGlobalVariableGuid = {
    0x8be4df61, 0x93ca, 0x11d2, {0xaa, 0x0d, 0x00, 0xe0, 0x98, 0x03, 0x2b, 0x8c}};

typedef EFI_STATUS(EFIAPI *EFI_GET_VARIABLE)(const CHAR16 *VariableName, const EFI_GUID *VendorGuid,
                                             UINT32 *Attributes, UINTN *DataSize, VOID *Data);
typedef VOID(EFIAPI *EFI_RESET_SYSTEM)(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus,
                                       UINTN DataSize, VOID *ResetData);

typedef struct {
  EFI_TABLE_HEADER Hdr;
  VOID *GetTime;
  VOID *SetTime;
  VOID *GetWakeupTime;
  VOID *SetWakeupTime;
  VOID *SetVirtualAddressMap;
  VOID *ConvertPointer;
  EFI_GET_VARIABLE GetVariable;
  VOID *GetNextVariableName;
  VOID *SetVariable;
  VOID *GetNextHighMonotonicCount;
  EFI_RESET_SYSTEM ResetSystem;
  VOID *UpdateCapsule;
  VOID *QueryCapsuleCapabilities;
  VOID *QueryVariableInfo;
} EFI_RUNTIME_SERVICES;

static_assert(OFFSET_OF(EFI_RUNTIME_SERVICES, GetVariable) == 0x48);
static_assert(OFFSET_OF(EFI_RUNTIME_SERVICES, ResetSystem) == 0x68);
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 0x88);
