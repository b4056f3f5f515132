// SPDX-License-Identifier: BSD-2-Clause
#include "ReportLine.h"

#include "QuorvelReport.h"

REPORT_LINE::REPORT_LINE(const CHAR8 *Operation) {
  Text(REPORT_PREFIX).Text(Operation).Text(": ");
}

void REPORT_LINE::Put(CHAR8 Character) {
  // The two bytes beyond TEXT_ROOM stay reserved, so Send can append CR LF without a check even
  // after text was dropped.
  if (Length < TEXT_ROOM) {
    Buffer[Length++] = Character;
  }
}

REPORT_LINE &REPORT_LINE::Text(const CHAR8 *Text) {
  for (const CHAR8 *Next = Text; *Next != '\0'; Next++) {
    Put(*Next);
  }
  return *this;
}

REPORT_LINE &REPORT_LINE::Hex(UINT64 Value) {
  // Starting at 1 makes 0 print as 0x0; stopping at 16 avoids a shift by 64, which is undefined.
  // 0x2000 gets four digits.
  UINTN Count = 1;
  while (Count < 16 && (Value >> (4 * Count)) != 0) {
    Count++;
  }
  return Text("0x").PutDigits(Value, Count, "0123456789ABCDEF");
}

REPORT_LINE &REPORT_LINE::Digits(UINT64 Value, UINTN Count) {
  return PutDigits(Value, Count, "0123456789abcdef");
}

REPORT_LINE &REPORT_LINE::PutDigits(UINT64 Value, UINTN Count, const CHAR8 *Set) {
  for (UINTN Index = Count; Index-- > 0;) {
    Put(Index < 16 ? Set[(Value >> (4 * Index)) & 0xF] : '0');
  }
  return *this;
}

REPORT_LINE &REPORT_LINE::Decimal(UINT64 Value) {
  // The largest UINT64, 18446744073709551615, has exactly 20 digits.
  CHAR8 Reversed[20];
  UINTN Count = 0;
  do {
    Reversed[Count++] = static_cast<CHAR8>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) {
    Put(Reversed[--Count]);
  }
  return *this;
}

REPORT_LINE &REPORT_LINE::Status(EFI_STATUS Status) {
  // The cast drops the error bit, the top bit of a 64-bit status: 0x8000000000000009 prints as 9.
  return Decimal(static_cast<UINT32>(Status));
}

void REPORT_LINE::Send() {
  Buffer[Length++] = '\r';
  Buffer[Length++] = '\n';
  SerialPortWrite(Buffer, Length);
  Length = 0;
}
