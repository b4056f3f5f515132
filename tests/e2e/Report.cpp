// SPDX-License-Identifier: BSD-2-Clause
#include "Report.h"

#include "Processor.h"
#include "Uefi/StatusNames.h"
#include "support/PrintInternal.h"

namespace e2e {

// Writes test results to the debug console port one character at a time and keeps the pass and
// fail counts. A line is pieced together from Put calls and finished by End, so other output must
// not come in between. The checks write whole lines and return their verdict, which lets a caller
// skip steps that depend on it.
void PutChar(char Character) {
  CpuOut8(DEBUGCON_PORT, static_cast<UINT8>(Character));
}

void Put(const char *Text) {
  for (; *Text != '\0'; Text++) {
    PutChar(*Text);
  }
}

// The digits come from Vantrel's print engine, laid out as its %lX and %lu lay them out.
void PutNumber(CHAR8 Conversion, UINT64 Value) {
  CHAR8 Digits[21]; // 2^64 - 1 has 20 decimal digits, and the NUL follows
  // The end pointer leaves out the last byte, which stays free for the NUL even after 20 digits.
  PRINT_SINK Sink = {Digits, Digits + sizeof(Digits) - 1};
  PrintLayoutNumber(Sink, {PRINT_LONG_VALUE, 0, 1}, Conversion, Value);
  *Sink.Position = '\0';
  Put(Digits);
}

void PutHex(UINT64 Value) {
  Put("0x");
  PutNumber('X', Value);
}

void PutDec(UINT64 Value) {
  PutNumber('u', Value);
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
  // A mismatch is written here rather than through Check because its line carries both values, so
  // it must raise Failed itself.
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
