// SPDX-License-Identifier: BSD-2-Clause
// The texts of %r: the name of a known status, else its low 32 bits in hexadecimal.
#include "support/PrintEngine.h"
#include "support/PrintInternal.h"

namespace {

// Indexed by the status code.
constexpr const CHAR8 *WARNING_NAMES[] = {
    "Success",                  // 0
    "Warning Unknown Glyph",    // 1
    "Warning Delete Failure",   // 2
    "Warning Write Failure",    // 3
    "Warning Buffer Too Small", // 4
    "Warning Stale Data",       // 5
    "Warning File System",      // 6
    "Warning Reset Required",   // 7
};

// Indexed by the low 63 bits of an error status; code 0 has no name. The uneven capitals
// ("Media changed", "Time out") are kept on purpose: they are the names firmware logs have always
// shown for these statuses.
constexpr const CHAR8 *ERROR_NAMES[] = {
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

constexpr UINTN WARNING_COUNT = sizeof(WARNING_NAMES) / sizeof(WARNING_NAMES[0]);
constexpr UINTN ERROR_COUNT = sizeof(ERROR_NAMES) / sizeof(ERROR_NAMES[0]);
static_assert(WARNING_COUNT == 8);
static_assert(ERROR_COUNT == 36);

const CHAR8 *StatusName(EFI_STATUS Status) {
  if (!EfiError(Status)) {
    return Status < WARNING_COUNT ? WARNING_NAMES[Status] : nullptr;
  }
  UINT64 Code = Status & ~EFI_ERROR_BIT;
  return Code < ERROR_COUNT ? ERROR_NAMES[Code] : nullptr;
}

} // namespace

const CHAR8 *PrintStatusText(EFI_STATUS Status, CHAR8 *Field) {
  const CHAR8 *Name = StatusName(Status);
  if (Name != nullptr) {
    return Name;
  }
  FormatToBufferF(Field, PRINT_FIELD_SIZE, "%08X", Status);
  return Field;
}
