// SPDX-License-Identifier: BSD-2-Clause
// Memory primitives with their range checks, on the processor's repeated string instructions.
#include "support/MemoryPrimitives.h"

#include "StringInstructions.h"
#include "VantrelMessages.h"
#include "support/DebugOutput.h"

namespace {

constexpr UINT64 MAX_ADDRESS = 0xFFFFFFFFFFFFFFFFULL;

UINTN Bits(const VOID *Pointer) {
  return reinterpret_cast<UINTN>(Pointer);
}

} // namespace

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  if (Length == 0) {
    return Destination;
  }
  DIAG_ASSERT(Length - 1 <= MAX_ADDRESS - Bits(Destination), CHECK_COPY_DESTINATION_RANGE);
  DIAG_ASSERT(Length - 1 <= MAX_ADDRESS - Bits(Source), CHECK_SOURCE_RANGE);
  if (Destination == Source) {
    return Destination;
  }
  auto *To = static_cast<UINT8 *>(Destination);
  const auto *From = static_cast<const UINT8 *>(Source);
  // A forward copy onto a higher, overlapping destination would overwrite source bytes before
  // they are read.
  if (Bits(Source) < Bits(Destination) && Bits(Source) + Length - 1 >= Bits(Destination)) {
    StringMoveBackward8(To + Length - 1, From + Length - 1, Length);
    return Destination;
  }
  UINTN Words = Length / 8;
  StringMoveForward64(To, From, Words);
  StringMoveForward8(To + Words * 8, From + Words * 8, Length % 8);
  return Destination;
}

VOID *ZeroMem(VOID *Buffer, UINTN Length) {
  DIAG_ASSERT(Buffer != nullptr, CHECK_ZERO_BUFFER);
  DIAG_ASSERT(Length <= MAX_ADDRESS - Bits(Buffer) + 1, CHECK_ZERO_RANGE);
  auto *To = static_cast<UINT8 *>(Buffer);
  UINTN Words = Length / 8;
  StringStore64(To, 0, Words);
  StringStore8(To + Words * 8, 0, Length % 8);
  return Buffer;
}

// Nothing is compared, read or checked for an empty range: the range test below would
// misjudge Length 0, whose last byte is at an address below the first.
INTN CompareMem(const VOID *Destination, const VOID *Source, UINTN Length) {
  if (Length == 0 || Destination == Source) {
    return 0;
  }
  DIAG_ASSERT(Destination != nullptr, CHECK_COMPARE_DESTINATION);
  DIAG_ASSERT(Length - 1 <= MAX_ADDRESS - Bits(Source), CHECK_SOURCE_RANGE);
  UINTN Index = StringCompareFirstDifference8(Destination, Source, Length);
  if (Index == Length) {
    return 0;
  }
  return static_cast<INTN>(static_cast<const UINT8 *>(Destination)[Index]) -
         static_cast<INTN>(static_cast<const UINT8 *>(Source)[Index]);
}
