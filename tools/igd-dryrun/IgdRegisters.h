// SPDX-License-Identifier: BSD-2-Clause
// The IGD configuration registers a dry run reports on: ASLS, the 32-bit BDSM of generation 6
// to 9 IGDs and the 64-bit one of later IGDs, in two halves.
#pragma once

#include "Igd.h"

#include <cstdint>

namespace igddryrun {

constexpr uint32_t kAsls = IGD_ASLS_OFFSET;
constexpr uint32_t kBdsm32 = IGD_BDSM_OFFSET;
constexpr uint32_t kBdsm64 = IGD_BDSM64_OFFSET;
constexpr uint32_t kBdsm64High = IGD_BDSM64_OFFSET + 4;

} // namespace igddryrun
