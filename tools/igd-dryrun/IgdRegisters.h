// The IGD configuration registers a dry run reports on: ASLS and the 32-bit BDSM that the
// drivers know (include/Igd.h), and the 64-bit BDSM at 0xC0 that generation 11 and later IGDs
// have in its place.
#pragma once

#include "Igd.h"

#include <cstdint>

namespace dryrun {

constexpr uint32_t kAsls = IGD_ASLS_OFFSET;
constexpr uint32_t kBdsm32 = IGD_BDSM_OFFSET;
constexpr uint32_t kBdsm64 = 0xC0;
constexpr uint32_t kBdsm64High = 0xC4;

} // namespace dryrun
