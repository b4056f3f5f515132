// SPDX-License-Identifier: BSD-2-Clause
// The test application's results, as text lines on the debug console at port 0xE9: a channel
// that the firmware never writes, so every line there is ours. The runner reads "pass:",
// "FAIL:" and "info:" lines and the closing "N passed, N failed" line, whose absence means
// the application never finished.
#pragma once

#include "Uefi/Uefi.h"

namespace e2e {

constexpr UINT16 DEBUGCON_PORT = 0xE9;

// Pieces of one line; End closes it.
void PutChar(char Character);
void Put(const char *Text);
void PutHex(UINT64 Value);
void PutDec(UINT64 Value);
void PutStatus(EFI_STATUS Status); // its name where known, and its value
void End();

class Report {
public:
  // "pass: What" or "FAIL: What"; returns Ok so that callers can stop early.
  bool Check(bool Ok, const char *What);
  // As Check, with both values on the failure line.
  bool CheckEqual(UINT64 Actual, UINT64 Expected, const char *What);
  bool CheckStatus(EFI_STATUS Actual, EFI_STATUS Expected, const char *What);
  // The closing line.
  void Summary() const;

private:
  UINT64 Passed = 0;
  UINT64 Failed = 0;
};

} // namespace e2e
