#include "ReportLine.h"

namespace {

constexpr CHAR8 kPrefix[] = "brivok Quorvel ";

} // namespace

ReportLine::ReportLine(const CHAR8 *Operation) {
  Text(kPrefix).Text(Operation).Text(": ");
}

void ReportLine::Put(CHAR8 Character) {
  if (Length_ < kTextRoom) {
    Buffer_[Length_++] = Character;
  }
}

ReportLine &ReportLine::Text(const CHAR8 *Text) {
  for (const CHAR8 *Next = Text; *Next != '\0'; Next++) {
    Put(*Next);
  }
  return *this;
}

ReportLine &ReportLine::Hex(UINT64 Value) {
  Text("0x");
  UINTN Count = 1;
  while (Count < 16 && (Value >> (4 * Count)) != 0) {
    Count++;
  }
  for (UINTN Index = Count; Index-- > 0;) {
    Put("0123456789ABCDEF"[(Value >> (4 * Index)) & 0xF]);
  }
  return *this;
}

ReportLine &ReportLine::Digits(UINT64 Value, UINTN Count) {
  for (UINTN Index = Count; Index-- > 0;) {
    Put(Index < 16 ? "0123456789abcdef"[(Value >> (4 * Index)) & 0xF] : '0');
  }
  return *this;
}

ReportLine &ReportLine::Decimal(UINT64 Value) {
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

ReportLine &ReportLine::Status(EFI_STATUS Status) {
  return Decimal(static_cast<UINT32>(Status));
}

void ReportLine::Send() {
  Buffer_[Length_++] = '\r';
  Buffer_[Length_++] = '\n';
  SerialPortWrite(Buffer_, Length_);
  Length_ = 0;
}
