// The texts of %r: the name of a known status, else its low 32 bits in hexadecimal.
#include "support/PrintEngine.h"
#include "support/PrintInternal.h"

// Indexed by the status code.
static constexpr const CHAR8 *WarningNames[] = {
    "Success",                  // 0
    "Warning Unknown Glyph",    // 1
    "Warning Delete Failure",   // 2
    "Warning Write Failure",    // 3
    "Warning Buffer Too Small", // 4
    "Warning Stale Data",       // 5
    "Warning File System",      // 6
    "Warning Reset Required",   // 7
};

// Indexed by the low 63 bits of an error status; code 0 has no name.
static constexpr const CHAR8 *ErrorNames[] = {
    nullptr,                // 0
    "Load Error",           // 1
    "Invalid Parameter",    // 2
    "Unsupported",          // 3
    "Bad Buffer Size",      // 4
    "Buffer Too Small",     // 5
    "Not Ready",            // 6
    "Device Error",         // 7
    "Write Protected",      // 8
    "Out of Resources",     // 9
    "Volume Corrupt",       // 10
    "Volume Full",          // 11
    "No Media",             // 12
    "Media changed",        // 13
    "Not Found",            // 14
    "Access Denied",        // 15
    "No Response",          // 16
    "No mapping",           // 17
    "Time out",             // 18
    "Not started",          // 19
    "Already started",      // 20
    "Aborted",              // 21
    "ICMP Error",           // 22
    "TFTP Error",           // 23
    "Protocol Error",       // 24
    "Incompatible Version", // 25
    "Security Violation",   // 26
    "CRC Error",            // 27
    "End of Media",         // 28
    "Reserved (29)",        // 29
    "Reserved (30)",        // 30
    "End of File",          // 31
    "Invalid Language",     // 32
    "Compromised Data",     // 33
    "IP Address Conflict",  // 34
    "HTTP Error",           // 35
};

static_assert(sizeof(WarningNames) / sizeof(WarningNames[0]) == 8);
static_assert(sizeof(ErrorNames) / sizeof(ErrorNames[0]) == 36);

static const CHAR8 *StatusName(EFI_STATUS Status) {
  constexpr UINTN WarningCount = sizeof(WarningNames) / sizeof(WarningNames[0]);
  constexpr UINTN ErrorCount = sizeof(ErrorNames) / sizeof(ErrorNames[0]);
  if (!EfiError(Status)) {
    return Status < WarningCount ? WarningNames[Status] : nullptr;
  }
  UINT64 Code = Status & ~EFI_ERROR_BIT;
  return Code < ErrorCount ? ErrorNames[Code] : nullptr;
}

const CHAR8 *PrintStatusText(EFI_STATUS Status, CHAR8 *Field) {
  const CHAR8 *Name = StatusName(Status);
  if (Name != nullptr) {
    return Name;
  }
  FormatToBufferF(Field, PRINT_FIELD_SIZE, "%08X", Status);
  return Field;
}
