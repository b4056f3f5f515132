// SPDX-License-Identifier: BSD-2-Clause
// Vantrel's entry point, which the firmware calls once.
#pragma once

#include "Uefi/Uefi.h"

extern "C" EFI_STATUS EFIAPI VantrelEntryPoint(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable);
