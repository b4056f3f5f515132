// SPDX-License-Identifier: BSD-2-Clause
// The test executable's DiagAssert: it records each failed check and returns, as a debugger
// that releases the spin loop would, so a test can see the check and what the caller does next.
#pragma once

#include "Uefi/Uefi.h"

#include <string>
#include <vector>

namespace test {

struct RecordedAssert {
  std::string FileName;
  UINTN LineNumber;
  std::string Description;
};

std::vector<RecordedAssert> &RecordedAsserts();

} // namespace test
