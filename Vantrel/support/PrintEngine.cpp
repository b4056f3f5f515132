// SPDX-License-Identifier: BSD-2-Clause
// The format engine: set-up and argument checks, the main loop over the format text, and the
// reading of one conversion's flags, width and precision.
#include "support/PrintEngine.h"

#include "VantrelMessages.h"
#include "support/DebugOutput.h"
#include "support/PrintInternal.h"

namespace {

constexpr UINTN MAX_FORMAT_LENGTH = 1000000;

// AsciiStrnLenS: 0 for a null text or a bound of 0, else the characters before the NUL but at
// most Bound, so an unterminated text is never read past the bound.
UINTN BoundedLength(const CHAR8 *Text, UINTN Bound) {
  if (Text == nullptr) {
    return 0;
  }
  UINTN Length = 0;
  while (Length < Bound && Text[Length] != 0) {
    Length++;
  }
  return Length;
}

const VOID *SlotPointer(UINT64 Slot) {
  return reinterpret_cast<const VOID *>(static_cast<UINTN>(Slot));
}

// A digit run longer than 64 bits can hold stays at the largest value, the same as the largest
// '*' argument: either way the item fills whatever room is left.
const CHAR8 *ReadDecimal(const CHAR8 *Cursor, UINT64 &Value) {
  Value = 0;
  while (*Cursor >= '0' && *Cursor <= '9') {
    UINT64 Digit = static_cast<UINT64>(*Cursor - '0');
    Value = Value > (PRINT_UNBOUNDED - Digit) / 10 ? PRINT_UNBOUNDED : Value * 10 + Digit;
    Cursor++;
  }
  return Cursor;
}

void SetWidthOrPrecision(PRINT_OPTIONS &Options, BOOLEAN AfterDot, UINT64 Value) {
  if (AfterDot) {
    Options.Precision = Value;
  } else {
    Options.Width = Value;
    Options.Flags |= PRINT_WIDTH_GIVEN;
  }
}

// Reads flags, width, precision and size up to the conversion character and returns where
// that character stands.
const CHAR8 *ReadOptions(const CHAR8 *Cursor, PRINT_OPTIONS &Options, VA_LIST &Arguments) {
  BOOLEAN AfterDot = FALSE;
  UINT64 Value = 0;
  for (;; Cursor++) {
    switch (*Cursor) {
    case '-':
      Options.Flags |= PRINT_LEFT_JUSTIFY;
      break;
    case '+':
      Options.Flags |= PRINT_PLUS_SIGN;
      break;
    case ' ':
      Options.Flags |= PRINT_BLANK_SIGN;
      break;
    case ',':
      Options.Flags |= PRINT_GROUP_DIGITS;
      break;
    case '.':
      AfterDot = TRUE;
      Options.Flags |= PRINT_PRECISION_GIVEN;
      break;
    case 'l':
    case 'L':
      // A 64-bit value; without it %d, %u, %x and %X take the low 32 bits of their slot.
      Options.Flags |= PRINT_LONG_VALUE;
      break;
    case '*':
      SetWidthOrPrecision(Options, AfterDot, VA_ARG(Arguments, UINT64));
      break;
    case '0':
      if (!AfterDot) {
        Options.Flags |= PRINT_ZERO_FILL;
      }
      [[fallthrough]];
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      // One back from the first character after the digits: the loop's step moves onto it.
      Cursor = ReadDecimal(Cursor, Value) - 1;
      SetWidthOrPrecision(Options, AfterDot, Value);
      break;
    default:
      return Cursor;
    }
  }
}

// The item of a CR or LF: a lone CR stays CR, everything else becomes CR LF. Next is set past
// what the item consumes: the CR or LF, and a partner of the other kind right after it.
const CHAR8 *LineEnding(const CHAR8 *Cursor, const CHAR8 *&Next) {
  Next = Cursor + 1;
  if (Cursor[0] == '\r') {
    if (Cursor[1] != '\n') {
      return "\r";
    }
    Next = Cursor + 2;
    return "\r\n";
  }
  if (Cursor[1] == '\r') {
    Next = Cursor + 2;
  }
  return "\r\n";
}

// %a takes 8-bit text; %s and %S both take 16-bit text, UEFI's CHAR16 strings.
PRINT_TEXT TextArgument(PRINT_OPTIONS &Options, CHAR8 Conversion, UINT64 Slot) {
  if ((Options.Flags & PRINT_PRECISION_GIVEN) == 0) {
    Options.Precision = 0;
  }
  const VOID *Text = SlotPointer(Slot);
  if (Text == nullptr) {
    return PrintText8("<null string>");
  }
  return Conversion == 'a' ? PrintText8(static_cast<const CHAR8 *>(Text)) : PrintText16(Text);
}

// Writes the item of one conversion, which starts at Cursor (past the '%').
// Returns where the format goes on, or nullptr when the format ended inside the conversion.
const CHAR8 *Convert(PRINT_SINK &Sink, const CHAR8 *Cursor, VA_LIST &Arguments) {
  // The precision is 1 until one is given: the fewest digits a number shows.
  PRINT_OPTIONS Options = {0, 0, 1};
  Cursor = ReadOptions(Cursor, Options, Arguments);
  CHAR8 Conversion = *Cursor;
  const CHAR8 *Next = Cursor + 1;
  CHAR8 Field[PRINT_FIELD_SIZE];
  CHAR8 Single[2] = {Conversion, 0};
  UINT16 Character[2] = {0, 0};
  switch (Conversion) {
  case 0:
    // A format that ends inside a conversion ('%' last, or "%5"): the width it gave is still
    // filled with blanks, then the output ends there, as the NUL was reached.
    PrintRepeat(Sink, ' ', PrintWidthGap(Options, 0));
    return nullptr;
  case 'a':
  case 's':
  case 'S':
    PrintLayoutText(Sink, Options, TextArgument(Options, Conversion, VA_ARG(Arguments, UINT64)));
    break;
  case 'c':
    Character[0] = static_cast<UINT16>(VA_ARG(Arguments, UINT64));
    PrintLayoutText(Sink, Options, PrintText16(Character));
    break;
  case 'd':
  case 'u':
  case 'x':
  case 'X':
  case 'p':
    PrintLayoutNumber(Sink, Options, Conversion, VA_ARG(Arguments, UINT64));
    break;
  case 'g':
    PrintLayoutText(Sink, Options,
                    PrintText8(PrintGuidText(SlotPointer(VA_ARG(Arguments, UINT64)), Field)));
    break;
  case 't':
    PrintLayoutText(Sink, Options,
                    PrintText8(PrintTimeText(SlotPointer(VA_ARG(Arguments, UINT64)), Field)));
    break;
  case 'r':
    PrintLayoutText(Sink, Options, PrintText8(PrintStatusText(VA_ARG(Arguments, UINT64), Field)));
    break;
  case '\r':
  case '\n':
    PrintLayoutText(Sink, Options, PrintText8(LineEnding(Cursor, Next)));
    break;
  default:
    // Any other character stands for itself, laid out as a text item: "%%" writes '%', and an
    // unknown conversion writes its letter rather than consuming an argument.
    PrintLayoutText(Sink, Options, PrintText8(Single));
    break;
  }
  return Next;
}

void FormatLoop(PRINT_SINK &Sink, const CHAR8 *Cursor, VA_LIST &Arguments) {
  while (Cursor != nullptr && *Cursor != 0 && !PrintFull(Sink)) {
    if (*Cursor == '%') {
      Cursor = Convert(Sink, Cursor + 1, Arguments);
    } else if (*Cursor == '\r' || *Cursor == '\n') {
      const CHAR8 *Next = nullptr;
      for (const CHAR8 *Ending = LineEnding(Cursor, Next); *Ending != 0; Ending++) {
        PrintPut(Sink, *Ending);
      }
      Cursor = Next;
    } else {
      PrintPut(Sink, *Cursor++);
    }
  }
}

} // namespace

// A check that a debugger releases still ends the call: nothing is written through a null
// buffer, and neither a null nor an overlong format is read. The format's length is checked
// even when there is no room to write it.
UINTN FormatToBuffer(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, VA_LIST Arguments) {
  if (BufferSize != 0) {
    if (!DIAG_ASSERT(Buffer != nullptr, CHECK_FORMAT_BUFFER)) {
      return 0;
    }
    if (!DIAG_ASSERT(Format != nullptr, CHECK_FORMAT)) {
      return 0;
    }
  }
  BOOLEAN FormatFits = DIAG_ASSERT(
      BoundedLength(Format, MAX_FORMAT_LENGTH + 1) <= MAX_FORMAT_LENGTH, CHECK_FORMAT_LENGTH);
  if (BufferSize == 0 || !FormatFits) {
    return 0;
  }

  PRINT_SINK Sink = {Buffer, Buffer + BufferSize - 1};
  FormatLoop(Sink, Format, Arguments);
  *Sink.Position = 0;
  return static_cast<UINTN>(Sink.Position - Buffer);
}

UINTN EFIAPI FormatToBufferF(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  VA_LIST Arguments;
  VA_START(Arguments, Format);
  UINTN Length = FormatToBuffer(Buffer, BufferSize, Format, Arguments);
  VA_END(Arguments);
  return Length;
}
