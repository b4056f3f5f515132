// EFI_RUNTIME_SERVICES as far as it is called here: only ResetSystem, by the test application
// that powers the virtual machine off. Earlier slots are placeholders that keep its offset.
#pragma once

#include "Uefi/TableHeader.h"

typedef UINT32 EFI_RESET_TYPE;
constexpr EFI_RESET_TYPE EfiResetCold = 0;
constexpr EFI_RESET_TYPE EfiResetWarm = 1;
constexpr EFI_RESET_TYPE EfiResetShutdown = 2;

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
  VOID *GetVariable;
  VOID *GetNextVariableName;
  VOID *SetVariable;
  VOID *GetNextHighMonotonicCount;
  EFI_RESET_SYSTEM ResetSystem;
  VOID *UpdateCapsule;
  VOID *QueryCapsuleCapabilities;
  VOID *QueryVariableInfo;
} EFI_RUNTIME_SERVICES;

static_assert(OFFSET_OF(EFI_RUNTIME_SERVICES, ResetSystem) == 0x68);
static_assert(sizeof(EFI_RUNTIME_SERVICES) == 0x88);
