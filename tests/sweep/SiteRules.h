// SPDX-License-Identifier: BSD-2-Clause
// What each call site promises when its call fails: the failure the sweep injects there and the
// outcome it checks, in words (for the failure messages and the table in docs/testing.md) and as
// changes to what a clean boot leaves behind.
#pragma once

#include "CallSites.h"

#include <optional>
#include <span>

namespace sweep {

enum class Injected {
  kStatus,    // the call returns EFI_DEVICE_ERROR instead of doing its work
  kShortMap,  // the IOMMU map succeeds but reports one byte fewer than asked
  kNoFailure, // the service returns no status: there is nothing to fail
};

struct SiteRule {
  Site Which;
  Injected How;
  const char *Failure;
  const char *Outcome;
};

// None for a site the table does not know, which the sweep counts as a failure.
const SiteRule *RuleOf(Site Which);
std::span<const SiteRule> AllRules();

// What one boot should end with; a clean boot's values are the defaults.
struct Expected {
  enum HaltKind { kNoHalt, kDeadStop, kAssert };
  HaltKind Halt = kNoHalt;
  size_t HaltPhase = 0;
  // Entry statuses; none when the entry did not return (it halted, or never ran).
  std::optional<EFI_STATUS> QuorvelStatus = EFI_SUCCESS;
  std::optional<EFI_STATUS> VantrelStatus = EFI_SUCCESS;
  bool VantrelInstalled = true;
  // Which devices end with an ASLS and a BDSM write.
  bool Asls[kDeviceCount] = {true, true, false};
  bool Bdsm[kDeviceCount] = {true, false, false};
  // The GetVbtData phase whose allocation fails.
  std::optional<size_t> AllocationFailurePhase;
  size_t OpenEvents = 1;
  size_t LiveRegistrations = 1;
  size_t IoMmuBuffers = 0;
  size_t IoMmuMappings = 0;
  // The failed call ends the handler's run: it is the last call of its phase.
  bool RunEndsAtFailure = false;
  // Quorvel's lines that report a failed service ("... failed ...").
  size_t QuorvelFailureLines = 0;
};

// The expectation of a boot whose call Failed (a site of Clean, or of the run that a first
// failure made) fails, given what was expected without that failure. First names the site whose
// failure led to a clean-up site.
void ApplyFailure(const Outcome &Clean, const CallSite &Failed, std::optional<Site> First,
                  Expected &What);

} // namespace sweep
