// SPDX-License-Identifier: BSD-2-Clause
// Layout of text items: blanks to the width, blanks up to the precision, then the text.
#include "ByteOrder.h"
#include "support/PrintInternal.h"

namespace {

UINT16 TextUnit(PRINT_TEXT Text, UINT64 Index) {
  return static_cast<UINT16>(ReadLittleEndian(Text.Units + Index * Text.UnitSize, Text.UnitSize));
}

// A precision given with '.' also ends the count, so a text need not be terminated within it.
UINT64 TextCount(PRINT_TEXT Text, const PRINT_OPTIONS &Options) {
  UINT64 Bound = (Options.Flags & PRINT_PRECISION_GIVEN) != 0 ? Options.Precision : PRINT_UNBOUNDED;
  UINT64 Count = 0;
  while (Count < Bound && TextUnit(Text, Count) != 0) {
    Count++;
  }
  return Count;
}

} // namespace

void PrintLayoutText(PRINT_SINK &Sink, const PRINT_OPTIONS &Options, PRINT_TEXT Text) {
  UINT64 Count = TextCount(Text, Options);
  UINT64 Occupied = Count > Options.Precision ? Count : Options.Precision;
  BOOLEAN Left = (Options.Flags & PRINT_LEFT_JUSTIFY) != 0;
  if (!Left) {
    PrintRepeat(Sink, ' ', PrintWidthGap(Options, Occupied));
  }
  PrintRepeat(Sink, ' ', Occupied - Count);
  for (UINT64 Index = 0; Index < Count && !PrintFull(Sink); Index++) {
    PrintPut(Sink, static_cast<CHAR8>(TextUnit(Text, Index) & 0xFF));
  }
  if (Left) {
    PrintRepeat(Sink, ' ', PrintWidthGap(Options, Occupied));
  }
}
