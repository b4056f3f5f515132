// SPDX-License-Identifier: BSD-2-Clause
#include "Report.h"

#include "Processor.h"
#include "Uefi/StatusNames.h"

namespace e2e {

void PutChar(char Character) {
  CpuOut8(DEBUGCON_PORT, static_cast<UINT8>(Character));
}

void Put(const char *Text) {
  for (; *Text != '\0'; Text++) {
    PutChar(*Text);
  }
}

void PutHex(UINT64 Value) {
  Put("0x");
  int Shift = 60;
  while (Shift > 0 && ((Value >> Shift) & 0xF) == 0) {
    Shift -= 4;
  }
  for (; Shift >= 0; Shift -= 4) {
    PutChar("0123456789ABCDEF"[(Value >> Shift) & 0xF]);
  }
}

void PutDec(UINT64 Value) {
  char Digits[20];
  int Count = 0;
  do {
    Digits[Count++] = static_cast<char>('0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  while (Count > 0) {
    PutChar(Digits[--Count]);
  }
}

void PutStatus(EFI_STATUS Status) {
  const char *Name = EfiStatusName(Status);
  if (Name == nullptr) {
    PutHex(Status);
    return;
  }
  Put(Name);
  Put(" (");
  PutHex(Status);
  Put(")");
}

void End() {
  PutChar('\n');
}

bool Report::Check(bool Ok, const char *What) {
  Put(Ok ? "pass: " : "FAIL: ");
  Put(What);
  End();
  (Ok ? Passed : Failed)++;
  return Ok;
}

bool Report::CheckEqual(UINT64 Actual, UINT64 Expected, const char *What) {
  if (Actual == Expected) {
    return Check(true, What);
  }
  Put("FAIL: ");
  Put(What);
  Put(": got ");
  PutHex(Actual);
  Put(", expected ");
  PutHex(Expected);
  End();
  Failed++;
  return false;
}

bool Report::CheckStatus(EFI_STATUS Actual, EFI_STATUS Expected, const char *What) {
  if (Actual == Expected) {
    return Check(true, What);
  }
  Put("FAIL: ");
  Put(What);
  Put(": got ");
  PutStatus(Actual);
  Put(", expected ");
  PutStatus(Expected);
  End();
  Failed++;
  return false;
}

void Report::Summary() const {
  PutDec(Passed);
  Put(" passed, ");
  PutDec(Failed);
  Put(" failed");
  End();
}

} // namespace e2e
