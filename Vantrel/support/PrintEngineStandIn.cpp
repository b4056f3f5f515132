// Stand-in for the format engine until it lands: literal text with its line endings, and the
// plain conversions %a, %s, %d, %u, %x, %r (numeric only) with 'l'. No flags, widths or
// precisions. Removed when the engine arrives.
#include "Vantrel/support/PrintEngine.h"

namespace {

// Last is the index of the buffer's final byte, which Put leaves free for the closing NUL;
// characters that no longer fit are dropped silently. A buffer of 8 bytes gives Last 7, so seven
// characters at most.
struct Output {
  CHAR8 *Buffer;
  UINTN Last;
  UINTN Position = 0;
  void Put(CHAR8 C) {
    if (Position < Last) {
      Buffer[Position++] = C;
    }
  }
};

void PutNumber(Output &Out, UINT64 Value, UINT64 Radix) {
  // Division yields the lowest digit first, so the digits are gathered here and sent out
  // backwards; 2^64 - 1 needs 20 of the 24 places in decimal.
  CHAR8 Digits[24];
  UINTN Count = 0;
  // The body runs once even for 0, which therefore prints as "0".
  do {
    Digits[Count++] = "0123456789ABCDEF"[Value % Radix];
    Value /= Radix;
  } while (Value != 0);
  while (Count > 0) {
    Out.Put(Digits[--Count]);
  }
}

} // namespace

UINTN FormatToBuffer(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, VA_LIST Arguments) {
  // With a size of 0 there is no byte for the NUL, and BufferSize - 1 would wrap.
  if (BufferSize == 0) {
    return 0;
  }
  Output Out{Buffer, BufferSize - 1};
  for (const CHAR8 *F = Format; *F != 0 && Out.Position < Out.Last; F++) {
    if (*F == '\n') {
      Out.Put('\r');
      Out.Put('\n');
      continue;
    }
    if (*F != '%') {
      Out.Put(*F);
      continue;
    }
    bool Long = false;
    while (F[1] == 'l') {
      Long = true;
      F++;
    }
    F++;
    // Leaving the loop here keeps its F++ from stepping past the NUL when the format ends in "%"
    // or "%l".
    if (*F == 0) {
      break;
    }
    switch (*F) {
    case 'a':
      for (const CHAR8 *T = VA_ARG(Arguments, const CHAR8 *); *T != 0; T++) {
        Out.Put(*T);
      }
      break;
    case 's':
      for (const CHAR16 *T = VA_ARG(Arguments, const CHAR16 *); *T != 0; T++) {
        Out.Put(static_cast<CHAR8>(*T));
      }
      break;
    case 'd': {
      UINT64 Slot = VA_ARG(Arguments, UINT64);
      // A slot of 0xFFFFFFFF prints -1 without 'l' and 4294967295 with it.
      INT64 Value = Long ? static_cast<INT64>(Slot) : static_cast<INT32>(Slot);
      if (Value < 0) {
        Out.Put('-');
      }
      // Negating as unsigned lets the most negative INT64 yield 2^63 without signed overflow.
      PutNumber(Out, Value < 0 ? 0 - static_cast<UINT64>(Value) : static_cast<UINT64>(Value), 10);
      break;
    }
    case 'u':
    case 'x': {
      UINT64 Slot = VA_ARG(Arguments, UINT64);
      PutNumber(Out, Long ? Slot : static_cast<UINT32>(Slot), *F == 'x' ? 16 : 10);
      break;
    }
    case 'r':
      PutNumber(Out, static_cast<UINT32>(VA_ARG(Arguments, UINT64)), 16);
      break;
    // "%%" ends up here and writes one '%', taking no argument.
    default:
      Out.Put(*F);
      break;
    }
  }
  Buffer[Out.Position] = 0;
  return Out.Position;
}

UINTN EFIAPI FormatToBufferF(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  VA_LIST Arguments;
  VA_START(Arguments, Format);
  UINTN Count = FormatToBuffer(Buffer, BufferSize, Format, Arguments);
  VA_END(Arguments);
  return Count;
}
