// SPDX-License-Identifier: BSD-2-Clause
// Layout of %d, %u, %x, %X and %p: value, sign prefix, digits, zero fill and grouping.
#include "support/PrintInternal.h"

namespace {

struct NUMBER {
  UINT64 Magnitude;
  BOOLEAN Negative;
  UINT32 Radix;
};

// 2^64 - 1 has 20 decimal digits.
constexpr UINTN MAX_DIGITS = 20;

// Adjusts Options for the conversion and reads the value from the low end of its slot. The
// magnitude of a negative value is taken in unsigned arithmetic, so the most negative 32- and
// 64-bit values come out whole. %p and %X fill a given width with zeros without being asked,
// as UEFI's print has always done (%x pads with blanks); %p prints no sign, %u no '+'.
NUMBER ReadNumber(PRINT_OPTIONS &Options, CHAR8 Conversion, UINT64 Slot) {
  BOOLEAN Wide = (Options.Flags & PRINT_LONG_VALUE) != 0;
  switch (Conversion) {
  case 'p':
    Options.Flags &= ~(PRINT_PLUS_SIGN | PRINT_BLANK_SIGN);
    Options.Flags |= PRINT_ZERO_FILL;
    return {Slot, FALSE, 16};
  case 'X':
    Options.Flags |= PRINT_ZERO_FILL;
    return {Wide ? Slot : static_cast<UINT32>(Slot), FALSE, 16};
  case 'x':
    return {Wide ? Slot : static_cast<UINT32>(Slot), FALSE, 16};
  case 'u':
    Options.Flags &= ~PRINT_PLUS_SIGN;
    return {Wide ? Slot : static_cast<UINT32>(Slot), FALSE, 10};
  default:
    break;
  }
  if (Wide) {
    BOOLEAN Negative = (Slot >> 63) != 0;
    return {Negative ? 0 - Slot : Slot, Negative, 10};
  }
  UINT32 Low = static_cast<UINT32>(Slot);
  BOOLEAN Negative = (Low >> 31) != 0;
  return {Negative ? static_cast<UINT32>(0u - Low) : Low, Negative, 10};
}

CHAR8 SignPrefix(const PRINT_OPTIONS &Options, const NUMBER &Number) {
  if (Number.Negative) {
    return '-';
  }
  if ((Options.Flags & PRINT_PLUS_SIGN) != 0) {
    return '+';
  }
  if ((Options.Flags & PRINT_BLANK_SIGN) != 0) {
    return ' ';
  }
  return 0;
}

// Fills Digits most significant first and returns how many; the value 0 has none at a
// precision of 0.
UINTN MakeDigits(const NUMBER &Number, UINT64 Precision, CHAR8 (&Digits)[MAX_DIGITS]) {
  if (Number.Magnitude == 0 && Precision == 0) {
    return 0;
  }
  constexpr CHAR8 DIGIT_SET[] = "0123456789ABCDEF";
  CHAR8 Reversed[MAX_DIGITS];
  UINTN Length = 0;
  UINT64 Rest = Number.Magnitude;
  do {
    Reversed[Length++] = DIGIT_SET[Rest % Number.Radix];
    Rest /= Number.Radix;
  } while (Rest != 0);
  for (UINTN Index = 0; Index < Length; Index++) {
    Digits[Index] = Reversed[Length - 1 - Index];
  }
  return Length;
}

void WriteDigits(PRINT_SINK &Sink, const CHAR8 *Digits, UINTN Length, BOOLEAN Grouped) {
  for (UINTN Index = 0; Index < Length; Index++) {
    PrintPut(Sink, Digits[Index]);
    UINTN Following = Length - 1 - Index;
    if (Grouped && Following != 0 && Following % 3 == 0) {
      PrintPut(Sink, ',');
    }
  }
}

} // namespace

void PrintLayoutNumber(PRINT_SINK &Sink, PRINT_OPTIONS Options, CHAR8 Conversion, UINT64 Slot) {
  NUMBER Number = ReadNumber(Options, Conversion, Slot);
  BOOLEAN Grouped = Number.Radix == 10 && (Options.Flags & PRINT_GROUP_DIGITS) != 0;
  if (Grouped) {
    Options.Precision = 1;
    Options.Flags &= ~PRINT_ZERO_FILL;
  }
  CHAR8 Prefix = SignPrefix(Options, Number);
  CHAR8 Digits[MAX_DIGITS];
  UINTN DigitCount = MakeDigits(Number, Options.Precision, Digits);

  UINT64 Count = DigitCount;
  if (Grouped && DigitCount != 0) {
    Count += (DigitCount - 1) / 3;
  }
  if (Prefix != 0) {
    Count += 1;
    Options.Precision = SaturatingAdd(Options.Precision, 1);
  }
  constexpr UINT32 ZERO_FILL_BLOCKERS = PRINT_LEFT_JUSTIFY | PRINT_PRECISION_GIVEN;
  if ((Options.Flags & PRINT_ZERO_FILL) != 0 && (Options.Flags & PRINT_WIDTH_GIVEN) != 0 &&
      (Options.Flags & ZERO_FILL_BLOCKERS) == 0) {
    Options.Precision = Options.Width;
  }

  UINT64 Occupied = Count > Options.Precision ? Count : Options.Precision;
  BOOLEAN Left = (Options.Flags & PRINT_LEFT_JUSTIFY) != 0;
  if (!Left) {
    PrintRepeat(Sink, ' ', PrintWidthGap(Options, Occupied));
  }
  if (Prefix != 0) {
    PrintPut(Sink, Prefix);
  }
  PrintRepeat(Sink, '0', Occupied - Count);
  WriteDigits(Sink, Digits, DigitCount, Grouped);
  if (Left) {
    PrintRepeat(Sink, ' ', PrintWidthGap(Options, Occupied));
  }
}
