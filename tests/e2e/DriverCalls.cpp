// SPDX-License-Identifier: BSD-2-Clause
#include "DriverCalls.h"

namespace e2e {
namespace {

struct WATCHED_IMAGE {
  UINT64 Base;
  UINT64 Size;
};

struct CALL_LOG {
  WATCHED_IMAGE Images[MAX_WATCHED_IMAGES];
  UINTN ImageCount;
  UINTN Shown;
  UINTN Unshown;
};

// The application's one piece of state that firmware callbacks reach: they get no context.
CALL_LOG gCalls;

// Returns the index of the watched image that holds Address, or MAX_WATCHED_IMAGES.
UINTN ImageHolding(const VOID *Address) {
  UINT64 At = reinterpret_cast<UINT64>(Address);
  for (UINTN Index = 0; Index < gCalls.ImageCount; Index++) {
    const WATCHED_IMAGE &Image = gCalls.Images[Index];
    if (At >= Image.Base && At - Image.Base < Image.Size) {
      return Index;
    }
  }
  return MAX_WATCHED_IMAGES;
}

} // namespace

bool WatchImage(UINT64 Base, UINT64 Size) {
  if (gCalls.ImageCount == MAX_WATCHED_IMAGES) {
    return false;
  }
  gCalls.Images[gCalls.ImageCount++] = {Base, Size};
  return true;
}

bool IsWatchedCaller(const VOID *ReturnAddress) {
  return ImageHolding(ReturnAddress) != MAX_WATCHED_IMAGES;
}

bool BeginDriverCall(const VOID *ReturnAddress, const char *What) {
  UINTN Image = ImageHolding(ReturnAddress);
  if (Image == MAX_WATCHED_IMAGES) {
    return false;
  }
  if (gCalls.Shown == MAX_CALL_LINES) {
    gCalls.Unshown++;
    return false;
  }
  gCalls.Shown++;
  Put("call: image ");
  PutDec(Image);
  Put(" ");
  Put(What);
  return true;
}

void EndDriverCall(EFI_STATUS Status) {
  Put(" = ");
  PutStatus(Status);
  End();
}

void ReportUnshownCalls() {
  if (gCalls.Unshown != 0) {
    Put("info: ");
    PutDec(gCalls.Unshown);
    Put(" more calls from watched images were not shown");
    End();
  }
}

} // namespace e2e
