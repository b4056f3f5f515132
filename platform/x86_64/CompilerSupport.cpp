// SPDX-License-Identifier: BSD-2-Clause
// clang emits calls to memcpy and memset for struct copies and clears even in freestanding
// code, and an image links no C runtime, so each image carries these two.
#include "StringInstructions.h"

extern "C" {

void *memcpy(void *Destination, const void *Source, decltype(sizeof(0)) Length) {
  StringMoveForward8(Destination, Source, Length);
  return Destination;
}

void *memset(void *Buffer, int Value, decltype(sizeof(0)) Length) {
  StringStore8(Buffer, static_cast<UINT8>(Value), Length);
  return Buffer;
}

} // extern "C"
