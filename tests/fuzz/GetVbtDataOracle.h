// SPDX-License-Identifier: BSD-2-Clause
// What GetVbtData must do with the OpRegion at an address, worked out from the bytes there by
// the driver's rules, independently of the driver: the status and, on success, every byte of
// the copy. The fuzz harness holds each call to it.
#pragma once

#include "sim/Machine.h"

#include <vector>

namespace fuzz {

struct VbtExpectation {
  // False when a byte the outcome depends on is not in allocated memory: the driver then reads
  // RAM the machine does not have, or the copy's source is the copy being replaced.
  bool Known = false;
  EFI_STATUS Status = EFI_SUCCESS;
  // On success: the copy's bytes (its whole size) and the size handed out.
  std::vector<UINT8> Copy;
  UINT32 Size = 0;
};

struct VbtCallContext {
  EFI_PHYSICAL_ADDRESS Asls = 0;
  bool AllocationFails = false;
  // The copy the call will free before it allocates, and its pages.
  EFI_PHYSICAL_ADDRESS PreviousCopy = 0;
  UINTN PreviousPages = 0;
};

VbtExpectation ExpectGetVbtData(const sim::Machine &M, const VbtCallContext &Call);

} // namespace fuzz
