// SPDX-License-Identifier: BSD-2-Clause
// The debug console of the application's pieces when they run natively, in the tests of its
// logic: every line goes into a string the tests read.
#include "NativeConsole.h"

#include <string>

namespace {

std::string &Console() {
  static std::string Text;
  return Text;
}

} // namespace

namespace e2e {

void PutChar(char Character) {
  Console() += Character;
}

void Put(const char *Text) {
  Console() += Text;
}

void PutHex(UINT64 Value) {
  char Digits[24];
  snprintf(Digits, sizeof(Digits), "0x%llX", static_cast<unsigned long long>(Value));
  Console() += Digits;
}

void PutDec(UINT64 Value) {
  Console() += std::to_string(Value);
}

void PutStatus(EFI_STATUS Status) {
  PutHex(Status);
}

void End() {
  Console() += '\n';
}

} // namespace e2e

std::string TakeNativeConsole() {
  std::string Text;
  Text.swap(Console());
  return Text;
}
