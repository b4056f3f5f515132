// SPDX-License-Identifier: BSD-2-Clause
// Writable data with internal linkage, in each of the forms C++ offers: no file outside this one
// can name it to reset it.
#include "Uefi/Types.h"

namespace {

UINTN mHidden;

} // namespace

static UINTN mFileStatic;

UINTN ProbeCount() {
  static UINTN Calls;
  mHidden++;
  mFileStatic++;
  return ++Calls;
}
