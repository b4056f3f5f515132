// SPDX-License-Identifier: BSD-2-Clause
// Judges one boot against what it should have ended with: statuses, halts, register writes and
// the memory they name, events, IOMMU resources, serial lines, and every allocated page
// accounted for.
#pragma once

#include "SiteRules.h"

#include <string>
#include <vector>

namespace sweep {

// Each difference in words; empty when the boot ended as expected. FailedCall is the index of
// the call made to fail last, when there is one.
std::vector<std::string> Judge(const Outcome &Run, const Expected &What,
                               std::optional<size_t> FailedCall);

} // namespace sweep
