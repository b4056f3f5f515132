// SPDX-License-Identifier: BSD-2-Clause
// EFI_LOADED_IMAGE_PROTOCOL: what the firmware knows of a loaded image. The test application
// reads DeviceHandle to find the volume it was loaded from.
#pragma once

#include "Uefi/Uefi.h"

inline constexpr EFI_GUID gEfiLoadedImageProtocolGuid = {
    0x5b1b31a1, 0x9562, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

typedef struct {
  UINT32 Revision;
  EFI_HANDLE ParentHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_HANDLE DeviceHandle;
  EFI_DEVICE_PATH_PROTOCOL *FilePath;
  VOID *Reserved;
  UINT32 LoadOptionsSize;
  VOID *LoadOptions;
  VOID *ImageBase;
  UINT64 ImageSize;
  EFI_MEMORY_TYPE ImageCodeType;
  EFI_MEMORY_TYPE ImageDataType;
  VOID *Unload;
} EFI_LOADED_IMAGE_PROTOCOL;

static_assert(OFFSET_OF(EFI_LOADED_IMAGE_PROTOCOL, SystemTable) == 0x10);
static_assert(OFFSET_OF(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 0x18);
static_assert(OFFSET_OF(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 0x30);
static_assert(OFFSET_OF(EFI_LOADED_IMAGE_PROTOCOL, ImageBase) == 0x40);
static_assert(OFFSET_OF(EFI_LOADED_IMAGE_PROTOCOL, ImageSize) == 0x48);
static_assert(OFFSET_OF(EFI_LOADED_IMAGE_PROTOCOL, ImageCodeType) == 0x50);
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 0x60);
