// Serial diagnostics on the UART at 0x3F8, and the checks that stop the driver.
#pragma once

#include "Uefi/Uefi.h"

constexpr UINTN DEBUG_LEVEL_ERROR = 0x80000000;
constexpr UINTN DEBUG_LEVEL_INFO = 0x00000040;

void DebugUartInit(void);
UINTN DebugUartWrite(const UINT8 *Buffer, UINTN Length);

// The length of a message up to its NUL, counted with the check on overlong texts.
UINTN DiagTextLength(const CHAR8 *Text);

BOOLEAN DiagPrintEnabled(void);
void EFIAPI DiagPrint(UINTN ErrorLevel, const CHAR8 *Format, ...);
void DiagAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description);

// A failed check reports the source file and line it stands on.
#define DIAG_ASSERT(Expression)                                                                    \
  do {                                                                                             \
    if (!(Expression)) {                                                                           \
      DiagAssert(__FILE__, __LINE__, #Expression);                                                 \
    }                                                                                              \
  } while (false)

// The same with the description given as text, for checks whose wording is fixed.
#define DIAG_CHECK(Condition, Description)                                                         \
  do {                                                                                             \
    if (!(Condition)) {                                                                            \
      DiagAssert(__FILE__, __LINE__, (Description));                                               \
    }                                                                                              \
  } while (false)

// Where an EFI_STATUS must not be an error.
void DiagAssertNotError(EFI_STATUS Status, const CHAR8 *FileName, UINTN LineNumber);
#define DIAG_ASSERT_EFI_ERROR(Status) DiagAssertNotError((Status), __FILE__, __LINE__)
