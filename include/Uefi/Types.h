// SPDX-License-Identifier: BSD-2-Clause
// Base types of the UEFI standard for x64, written for both builds: the PE32+ images
// (LLP64, where long is 32 bits) and the native host build (LP64). Every width is therefore
// spelled with a type whose size is the same in both.
#pragma once

typedef unsigned char UINT8;
typedef unsigned short UINT16;
typedef unsigned int UINT32;
typedef unsigned long long UINT64;
typedef signed char INT8;
typedef short INT16;
typedef int INT32;
typedef long long INT64;
typedef UINT64 UINTN;
typedef INT64 INTN;
typedef UINT8 BOOLEAN;
typedef char CHAR8;
typedef char16_t CHAR16;
typedef void VOID;

static_assert(sizeof(UINT8) == 1 && sizeof(UINT16) == 2 && sizeof(UINT32) == 4);
static_assert(sizeof(UINT64) == 8 && sizeof(UINTN) == 8 && sizeof(VOID *) == 8);
static_assert(sizeof(BOOLEAN) == 1 && sizeof(CHAR16) == 2);

constexpr BOOLEAN TRUE = 1;
constexpr BOOLEAN FALSE = 0;

// The x64 UEFI calling convention. The images are built for a Windows target where it is the
// default; the host build names it explicitly so that both sides of every function pointer agree.
#define EFIAPI __attribute__((ms_abi))

// Variable arguments in the x64 UEFI layout: one 8-byte slot per argument.
typedef __builtin_ms_va_list VA_LIST;
#define VA_START(List, Last) __builtin_ms_va_start(List, Last)
#define VA_ARG(List, Type) __builtin_va_arg(List, Type)
#define VA_END(List) __builtin_ms_va_end(List)
#define VA_COPY(Dest, Start) __builtin_ms_va_copy(Dest, Start)

typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;
typedef VOID *EFI_EVENT;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

// GUID variables are `inline constexpr`: an image then holds one copy of each, however many of
// its files pass its address to a service.
typedef struct {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;

static_assert(sizeof(EFI_GUID) == 16);

#define OFFSET_OF(Type, Field) __builtin_offsetof(Type, Field)

constexpr BOOLEAN GuidsEqual(const EFI_GUID &A, const EFI_GUID &B) {
  if (A.Data1 != B.Data1 || A.Data2 != B.Data2 || A.Data3 != B.Data3) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < sizeof(A.Data4); Index++) {
    if (A.Data4[Index] != B.Data4[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}

// EFI_TIME as %t of the print engine reads it.
typedef struct {
  UINT16 Year;
  UINT8 Month;
  UINT8 Day;
  UINT8 Hour;
  UINT8 Minute;
  UINT8 Second;
  UINT8 Pad1;
  UINT32 Nanosecond;
  INT16 TimeZone;
  UINT8 Daylight;
  UINT8 Pad2;
} EFI_TIME;

static_assert(sizeof(EFI_TIME) == 16);
static_assert(OFFSET_OF(EFI_TIME, Month) == 2 && OFFSET_OF(EFI_TIME, Day) == 3);
static_assert(OFFSET_OF(EFI_TIME, Hour) == 4 && OFFSET_OF(EFI_TIME, Minute) == 5);
