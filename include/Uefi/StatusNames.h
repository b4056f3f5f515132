// SPDX-License-Identifier: BSD-2-Clause
// Statuses by the names the UEFI standard gives them, for reports about the drivers and
// the firmware (the test application's, the dry run's). The drivers never print these: Vantrel's
// messages name statuses in the print engine's own words.
#pragma once

#include "Uefi/Status.h"

// The status's name, or nullptr for a status without one here.
constexpr const char *EfiStatusName(EFI_STATUS Status) {
  switch (Status) {
  case EFI_SUCCESS:
    return "EFI_SUCCESS";
  case EFI_LOAD_ERROR:
    return "EFI_LOAD_ERROR";
  case EFI_INVALID_PARAMETER:
    return "EFI_INVALID_PARAMETER";
  case EFI_UNSUPPORTED:
    return "EFI_UNSUPPORTED";
  case EFI_BUFFER_TOO_SMALL:
    return "EFI_BUFFER_TOO_SMALL";
  case EFI_DEVICE_ERROR:
    return "EFI_DEVICE_ERROR";
  case EFI_OUT_OF_RESOURCES:
    return "EFI_OUT_OF_RESOURCES";
  case EFI_NOT_FOUND:
    return "EFI_NOT_FOUND";
  case EFI_ACCESS_DENIED:
    return "EFI_ACCESS_DENIED";
  case EFI_ALREADY_STARTED:
    return "EFI_ALREADY_STARTED";
  case EFI_PROTOCOL_ERROR:
    return "EFI_PROTOCOL_ERROR";
  case EFI_SECURITY_VIOLATION:
    return "EFI_SECURITY_VIOLATION";
  default:
    return nullptr;
  }
}

static_assert(EfiStatusName(EFI_SUCCESS)[4] == 'S');
static_assert(EfiStatusName(EFI_WARN_BUFFER_TOO_SMALL) == nullptr);
