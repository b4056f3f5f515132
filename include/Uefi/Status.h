// SPDX-License-Identifier: BSD-2-Clause
// EFI_STATUS values. A status is an error exactly when its top bit is set; callers test
// nothing else, so unknown codes from firmware pass through unharmed.
#pragma once

#include "Uefi/Types.h"

constexpr EFI_STATUS EFI_ERROR_BIT = 0x8000000000000000ULL;

// Sets the top bit over a small code: EncodeError(14) gives 0x800000000000000E, which is
// EFI_NOT_FOUND.
constexpr EFI_STATUS EncodeError(UINT64 Code) {
  return EFI_ERROR_BIT | Code;
}

constexpr EFI_STATUS EFI_SUCCESS = 0;
constexpr EFI_STATUS EFI_LOAD_ERROR = EncodeError(1);
constexpr EFI_STATUS EFI_INVALID_PARAMETER = EncodeError(2);
constexpr EFI_STATUS EFI_UNSUPPORTED = EncodeError(3);
constexpr EFI_STATUS EFI_BAD_BUFFER_SIZE = EncodeError(4);
constexpr EFI_STATUS EFI_BUFFER_TOO_SMALL = EncodeError(5);
constexpr EFI_STATUS EFI_NOT_READY = EncodeError(6);
constexpr EFI_STATUS EFI_DEVICE_ERROR = EncodeError(7);
constexpr EFI_STATUS EFI_WRITE_PROTECTED = EncodeError(8);
constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EncodeError(9);
constexpr EFI_STATUS EFI_NOT_FOUND = EncodeError(14);
constexpr EFI_STATUS EFI_ACCESS_DENIED = EncodeError(15);
constexpr EFI_STATUS EFI_TIMEOUT = EncodeError(18);
constexpr EFI_STATUS EFI_ALREADY_STARTED = EncodeError(20);
constexpr EFI_STATUS EFI_ABORTED = EncodeError(21);
constexpr EFI_STATUS EFI_PROTOCOL_ERROR = EncodeError(24);
constexpr EFI_STATUS EFI_SECURITY_VIOLATION = EncodeError(26);

// Warnings leave the top bit clear, so EfiError is false for them. Warning 4 and
// EFI_BAD_BUFFER_SIZE share their low bits and differ only in that top bit, so compare whole
// values.
constexpr EFI_STATUS EFI_WARN_UNKNOWN_GLYPH = 1;
constexpr EFI_STATUS EFI_WARN_BUFFER_TOO_SMALL = 4;

// Spelled out in hexadecimal to check the decimal codes above: 24 becomes 0x18.
static_assert(EFI_INVALID_PARAMETER == 0x8000000000000002ULL);
static_assert(EFI_UNSUPPORTED == 0x8000000000000003ULL);
static_assert(EFI_OUT_OF_RESOURCES == 0x8000000000000009ULL);
static_assert(EFI_NOT_FOUND == 0x800000000000000EULL);
static_assert(EFI_PROTOCOL_ERROR == 0x8000000000000018ULL);

// False for warnings as well as for success; a caller that needs full success must compare with
// EFI_SUCCESS.
constexpr BOOLEAN EfiError(EFI_STATUS Status) {
  return (Status & EFI_ERROR_BIT) != 0;
}
