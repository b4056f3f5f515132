// SPDX-License-Identifier: BSD-2-Clause
// The texts of %r: the name of a known status, else its low 32 bits in hexadecimal.
#include "support/PrintEngine.h"
#include "support/PrintInternal.h"

namespace {

// Each table holds its names one after the other, each ended by its NUL, in the order of the
// status codes: text, not pointers, which an image would have to relocate wherever it is loaded.
// The empty name of error code 0 stands for none.
constexpr CHAR8 WARNING_NAMES[] = "Success\0"                  // 0
                                  "Warning Unknown Glyph\0"    // 1
                                  "Warning Delete Failure\0"   // 2
                                  "Warning Write Failure\0"    // 3
                                  "Warning Buffer Too Small\0" // 4
                                  "Warning Stale Data\0"       // 5
                                  "Warning File System\0"      // 6
                                  "Warning Reset Required\0";  // 7

// The uneven capitals ("Media changed", "Time out") are kept on purpose: they are the names
// firmware logs have always shown for these statuses.
constexpr CHAR8 ERROR_NAMES[] = "\0"                     // 0
                                "Load Error\0"           // 1
                                "Invalid Parameter\0"    // 2
                                "Unsupported\0"          // 3
                                "Bad Buffer Size\0"      // 4
                                "Buffer Too Small\0"     // 5
                                "Not Ready\0"            // 6
                                "Device Error\0"         // 7
                                "Write Protected\0"      // 8
                                "Out of Resources\0"     // 9
                                "Volume Corrupt\0"       // 10
                                "Volume Full\0"          // 11
                                "No Media\0"             // 12
                                "Media changed\0"        // 13
                                "Not Found\0"            // 14
                                "Access Denied\0"        // 15
                                "No Response\0"          // 16
                                "No mapping\0"           // 17
                                "Time out\0"             // 18
                                "Not started\0"          // 19
                                "Already started\0"      // 20
                                "Aborted\0"              // 21
                                "ICMP Error\0"           // 22
                                "TFTP Error\0"           // 23
                                "Protocol Error\0"       // 24
                                "Incompatible Version\0" // 25
                                "Security Violation\0"   // 26
                                "CRC Error\0"            // 27
                                "End of Media\0"         // 28
                                "Reserved (29)\0"        // 29
                                "Reserved (30)\0"        // 30
                                "End of File\0"          // 31
                                "Invalid Language\0"     // 32
                                "Compromised Data\0"     // 33
                                "IP Address Conflict\0"  // 34
                                "HTTP Error\0";          // 35

// The number of names a table holds: one NUL ends each, the literal's own NUL ends the table.
template <UINTN Size>
constexpr UINTN NameCount(const CHAR8 (&Names)[Size]) {
  UINTN Count = 0;
  for (UINTN Index = 0; Index + 1 < Size; Index++) {
    Count += Names[Index] == '\0' ? 1 : 0;
  }
  return Count;
}

constexpr UINTN WARNING_COUNT = NameCount(WARNING_NAMES);
constexpr UINTN ERROR_COUNT = NameCount(ERROR_NAMES);
static_assert(WARNING_COUNT == 8);
static_assert(ERROR_COUNT == 36);

// The name of code Code in Names, which holds Count names; nullptr when it has none.
const CHAR8 *NameAt(const CHAR8 *Names, UINTN Count, UINT64 Code) {
  if (Code >= Count) {
    return nullptr;
  }
  const CHAR8 *Name = Names;
  for (UINT64 Skipped = 0; Skipped < Code; Skipped++) {
    while (*Name++ != '\0') {
    }
  }
  return *Name != '\0' ? Name : nullptr;
}

const CHAR8 *StatusName(EFI_STATUS Status) {
  if (!EfiError(Status)) {
    return NameAt(WARNING_NAMES, WARNING_COUNT, Status);
  }
  return NameAt(ERROR_NAMES, ERROR_COUNT, Status & ~EFI_ERROR_BIT);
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
