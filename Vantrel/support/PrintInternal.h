// SPDX-License-Identifier: BSD-2-Clause
// What the parts of the print engine share: the bounded output, one conversion's options
// (flags, width, precision), and the item layouts.
#pragma once

#include "Uefi/Uefi.h"

// The output side of one FormatToBuffer call. Reserved is the buffer's last byte, kept for the
// NUL: every store goes through PrintPut or PrintRepeat, which drop what no longer fits.
struct PRINT_SINK {
  CHAR8 *Position;
  CHAR8 *Reserved;
};

inline BOOLEAN PrintFull(const PRINT_SINK &Sink) {
  return Sink.Position >= Sink.Reserved;
}

inline UINT64 PrintRoom(const PRINT_SINK &Sink) {
  return PrintFull(Sink) ? 0 : static_cast<UINT64>(Sink.Reserved - Sink.Position);
}

inline void PrintPut(PRINT_SINK &Sink, CHAR8 Character) {
  if (!PrintFull(Sink)) {
    *Sink.Position++ = Character;
  }
}

// Count may be as large as a '*' argument allows: only what fits is written, so the time spent
// is bounded by the buffer, not by Count.
inline void PrintRepeat(PRINT_SINK &Sink, CHAR8 Character, UINT64 Count) {
  UINT64 Room = PrintRoom(Sink);
  for (UINT64 Index = 0; Index < Count && Index < Room; Index++) {
    *Sink.Position++ = Character;
  }
}

constexpr UINT32 PRINT_LEFT_JUSTIFY = 1u << 0;
constexpr UINT32 PRINT_PLUS_SIGN = 1u << 1;
constexpr UINT32 PRINT_BLANK_SIGN = 1u << 2;
constexpr UINT32 PRINT_GROUP_DIGITS = 1u << 3;
constexpr UINT32 PRINT_ZERO_FILL = 1u << 4;
constexpr UINT32 PRINT_WIDTH_GIVEN = 1u << 5;
constexpr UINT32 PRINT_PRECISION_GIVEN = 1u << 6;
constexpr UINT32 PRINT_LONG_VALUE = 1u << 7;

struct PRINT_OPTIONS {
  UINT32 Flags;
  UINT64 Width;
  UINT64 Precision;
};

constexpr UINT64 PRINT_UNBOUNDED = ~0ULL;

// Widths and precisions near 2^64 must not wrap when a prefix is counted in.
constexpr UINT64 SaturatingAdd(UINT64 A, UINT64 B) {
  return A > PRINT_UNBOUNDED - B ? PRINT_UNBOUNDED : A + B;
}

// The blanks that fill a given width around an item occupying Occupied characters.
inline UINT64 PrintWidthGap(const PRINT_OPTIONS &Options, UINT64 Occupied) {
  if ((Options.Flags & PRINT_WIDTH_GIVEN) == 0 || Options.Width <= Occupied) {
    return 0;
  }
  return Options.Width - Occupied;
}

// A zero-ended text of 8-bit units, or of little-endian 16-bit units of which only the low byte
// is written. 16-bit text comes from callers with no alignment promise, so it is read bytewise.
struct PRINT_TEXT {
  const UINT8 *Units;
  UINTN UnitSize;
};

inline PRINT_TEXT PrintText8(const CHAR8 *Text) {
  return {reinterpret_cast<const UINT8 *>(Text), 1};
}

inline PRINT_TEXT PrintText16(const VOID *Text) {
  return {static_cast<const UINT8 *>(Text), 2};
}

// Lays out a text item: Options.Precision is the precision the item uses (0 for %a, %s and %S
// without '.', otherwise 1 or the one given).
void PrintLayoutText(PRINT_SINK &Sink, const PRINT_OPTIONS &Options, PRINT_TEXT Text);

// Lays out %d, %u, %x, %X or %p of one argument slot.
void PrintLayoutNumber(PRINT_SINK &Sink, PRINT_OPTIONS Options, CHAR8 Conversion, UINT64 Slot);

// The texts of %r, %g and %t. Name texts are constants; the others are made in Field, which
// holds PRINT_FIELD_SIZE bytes.
constexpr UINTN PRINT_FIELD_SIZE = 38;
const CHAR8 *PrintStatusText(EFI_STATUS Status, CHAR8 *Field);
const CHAR8 *PrintGuidText(const VOID *Guid, CHAR8 *Field);
const CHAR8 *PrintTimeText(const VOID *Time, CHAR8 *Field);
