// SPDX-License-Identifier: BSD-2-Clause
// Repeated string moves, stores and compares: the inline part of the processor seam (see
// Processor.h), for the memory primitives and the images' memcpy and memset.
#pragma once

#include "Uefi/Types.h"

// CLD; REP MOVSQ: Count eight-byte words from Source to Destination, ascending.
inline void StringMoveForward64(VOID *Destination, const VOID *Source, UINTN Count) {
  __asm__ __volatile__("cld\n\trep movsq"
                       : "+D"(Destination), "+S"(Source), "+c"(Count)
                       :
                       : "memory");
}

// CLD; REP MOVSB: Count bytes from Source to Destination, ascending.
inline void StringMoveForward8(VOID *Destination, const VOID *Source, UINTN Count) {
  __asm__ __volatile__("cld\n\trep movsb"
                       : "+D"(Destination), "+S"(Source), "+c"(Count)
                       :
                       : "memory");
}

// STD; REP MOVSB; CLD: Count bytes moved from the last byte down, for overlapping moves to a
// higher address. The direction flag is cleared again, as the calling convention requires.
inline void StringMoveBackward8(VOID *DestinationLast, const VOID *SourceLast, UINTN Count) {
  __asm__ __volatile__("std\n\trep movsb\n\tcld"
                       : "+D"(DestinationLast), "+S"(SourceLast), "+c"(Count)
                       :
                       : "memory");
}

// CLD; REP STOSQ: Count eight-byte copies of Value, ascending.
inline void StringStore64(VOID *Destination, UINT64 Value, UINTN Count) {
  __asm__ __volatile__("cld\n\trep stosq" : "+D"(Destination), "+c"(Count) : "a"(Value) : "memory");
}

// CLD; REP STOSB: Count copies of the byte Value, ascending.
inline void StringStore8(VOID *Destination, UINT8 Value, UINTN Count) {
  __asm__ __volatile__("cld\n\trep stosb" : "+D"(Destination), "+c"(Count) : "a"(Value) : "memory");
}

// CLD; REPE CMPSB: compares bytes of First and Second, ascending, until two differ or Count
// bytes are done. Returns the index of the first differing byte, or Count when none differs.
inline UINTN StringCompareFirstDifference8(const VOID *First, const VOID *Second, UINTN Count) {
  if (Count == 0) {
    return 0;
  }
  const auto *Left = static_cast<const UINT8 *>(First);
  const auto *Right = static_cast<const UINT8 *>(Second);
  UINTN Remaining = Count;
  __asm__ __volatile__("cld\n\trepe cmpsb"
                       : "+S"(Left), "+D"(Right), "+c"(Remaining)
                       :
                       : "memory", "cc");
  // Both pointers have passed the last byte compared; it differs unless all were equal.
  if (Left[-1] == Right[-1]) {
    return Count;
  }
  return static_cast<UINTN>(Left - static_cast<const UINT8 *>(First)) - 1;
}
