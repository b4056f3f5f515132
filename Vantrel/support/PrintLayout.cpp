// Layout of text items: blanks to the width, blanks up to the precision, then the text.
#include "ByteOrder.h"
#include "support/PrintInternal.h"

namespace {

UINT16 TextUnit(PRINT_TEXT Text, UINT64 Index) {
  return static_cast<UINT16>(ReadLittleEndian(Text.Units + Index * Text.UnitSize, Text.UnitSize));
}

// A precision given with '.' also ends the count, so a text need not be terminated within it.
UINT64 TextCount(PRINT_TEXT Text, const PRINT_SPEC &Spec) {
  UINT64 Bound = (Spec.Flags & PRINT_PRECISION_GIVEN) != 0 ? Spec.Precision : PRINT_UNBOUNDED;
  UINT64 Count = 0;
  while (Count < Bound && TextUnit(Text, Count) != 0) {
    Count++;
  }
  return Count;
}

} // namespace

void PrintLayoutText(PRINT_SINK &Sink, const PRINT_SPEC &Spec, PRINT_TEXT Text) {
  UINT64 Count = TextCount(Text, Spec);
  UINT64 Occupied = Count > Spec.Precision ? Count : Spec.Precision;
  BOOLEAN Left = (Spec.Flags & PRINT_LEFT_JUSTIFY) != 0;
  if (!Left) {
    PrintRepeat(Sink, ' ', PrintWidthGap(Spec, Occupied));
  }
  PrintRepeat(Sink, ' ', Occupied - Count);
  for (UINT64 Index = 0; Index < Count && !PrintFull(Sink); Index++) {
    PrintPut(Sink, static_cast<CHAR8>(TextUnit(Text, Index) & 0xFF));
  }
  if (Left) {
    PrintRepeat(Sink, ' ', PrintWidthGap(Spec, Occupied));
  }
}
