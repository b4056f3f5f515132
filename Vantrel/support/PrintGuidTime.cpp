// SPDX-License-Identifier: BSD-2-Clause
// The texts of %g and %t, made with the engine's own variadic front.
#include "ByteOrder.h"
#include "support/PrintEngine.h"
#include "support/PrintInternal.h"

// GUIDs and times arrive through pointers with no alignment promise: their fields are read
// byte by byte, little-endian.
const CHAR8 *PrintGuidText(const VOID *Guid, CHAR8 *Field) {
  if (Guid == nullptr) {
    return "<null guid>";
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Guid);
  FormatToBufferF(Field, PRINT_FIELD_SIZE, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  ReadLittleEndian(Bytes, 4), ReadLittleEndian(Bytes + 4, 2),
                  ReadLittleEndian(Bytes + 6, 2), UINT64{Bytes[8]}, UINT64{Bytes[9]},
                  UINT64{Bytes[10]}, UINT64{Bytes[11]}, UINT64{Bytes[12]}, UINT64{Bytes[13]},
                  UINT64{Bytes[14]}, UINT64{Bytes[15]});
  return Field;
}

const CHAR8 *PrintTimeText(const VOID *Time, CHAR8 *Field) {
  if (Time == nullptr) {
    return "<null time>";
  }
  const UINT8 *Bytes = static_cast<const UINT8 *>(Time);
  // mm/dd/yyyy, two blanks, hh:mm: the fixed layout of %t, seconds and zone left out.
  FormatToBufferF(
      Field, PRINT_FIELD_SIZE, "%02d/%02d/%04d  %02d:%02d",
      UINT64{Bytes[OFFSET_OF(EFI_TIME, Month)]}, UINT64{Bytes[OFFSET_OF(EFI_TIME, Day)]},
      ReadLittleEndian(Bytes + OFFSET_OF(EFI_TIME, Year), 2),
      UINT64{Bytes[OFFSET_OF(EFI_TIME, Hour)]}, UINT64{Bytes[OFFSET_OF(EFI_TIME, Minute)]});
  return Field;
}
