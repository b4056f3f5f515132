// SPDX-License-Identifier: BSD-2-Clause
#include "KernelCommandLine.h"

namespace e2e {
namespace {

// Builds the kernel's command line in a buffer of fixed size: the constant part first, then name
// and value pairs for the placements that were made. The other helpers add their text through
// Append, which keeps the bound, the terminator and the Overflowed flag; the caller must look at
// that flag before using the text.
constexpr char kFixedPart[] =
    "initrd=\\linux\\initrd.img console=ttyS0 quiet iomem=relaxed panic=-1 cryptomgr.notests";

void Append(KERNEL_COMMAND_LINE *Line, const char *Text) {
  for (; *Text != '\0'; Text++) {
    // Keeps one place for the NUL, so at most 511 characters fit in the 512.
    if (Line->Length + 1 >= KERNEL_COMMAND_LINE_CAPACITY) {
      Line->Overflowed = true;
      return;
    }
    Line->Text[Line->Length++] = static_cast<CHAR16>(*Text);
    Line->Text[Line->Length] = u'\0';
  }
}

void AppendHex(KERNEL_COMMAND_LINE *Line, UINT64 Value) {
  char Digits[19] = "0x";
  int Shift = 60;
  // Skips leading zeros but stops at shift 0, so 0 gives "0x0" and 0x5C gives "0x5c".
  while (Shift > 0 && ((Value >> Shift) & 0xF) == 0) {
    Shift -= 4;
  }
  UINTN Next = 2;
  for (; Shift >= 0; Shift -= 4) {
    Digits[Next++] = "0123456789abcdef"[(Value >> Shift) & 0xF];
  }
  Digits[Next] = '\0';
  Append(Line, Digits);
}

void AppendParameter(KERNEL_COMMAND_LINE *Line, const char *Name, UINT64 Value) {
  Append(Line, " ");
  Append(Line, Name);
  Append(Line, "=");
  AppendHex(Line, Value);
}

} // namespace

void BuildKernelCommandLine(const PLACEMENTS &Placed, KERNEL_COMMAND_LINE *Line) {
  // The buffer may come straight from the pool with arbitrary contents, so the fields are set
  // here.
  Line->Length = 0;
  Line->Overflowed = false;
  Line->Text[0] = u'\0';
  Append(Line, kFixedPart);
  if (Placed.OpRegionCopyCount != 0) {
    AppendParameter(Line, "igd_asls", Placed.OpRegionCopies[0]);
    for (UINTN Index = 1; Index < Placed.OpRegionCopyCount; Index++) {
      Append(Line, ",");
      AppendHex(Line, Placed.OpRegionCopies[Index]);
    }
    AppendParameter(Line, "igd_opregion_size", Placed.OpRegionSize);
  }
  if (Placed.StolenBase != 0) {
    AppendParameter(Line, "igd_bdsm", Placed.StolenBase);
    AppendParameter(Line, "igd_stolen_size", Placed.StolenSize);
  }
}

} // namespace e2e
