// SPDX-License-Identifier: BSD-2-Clause
#include "AssertRecorder.h"

#include "support/DebugOutput.h"

namespace test {

// DiagAssert copies each failed check into one process-wide list, then returns; tests reach that
// list through the reference returned here.
std::vector<RecordedAssert> &RecordedAsserts() {
  static std::vector<RecordedAssert> Records;
  return Records;
}

} // namespace test

void DiagAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  test::RecordedAsserts().push_back({FileName, LineNumber, Description});
}
