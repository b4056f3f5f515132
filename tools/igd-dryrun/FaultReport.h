// SPDX-License-Identifier: BSD-2-Clause
// A page fault of the dry run in the OpRegion's terms: which part of the OpRegion layout the
// touched address belongs to, and that it lies outside the file the user gave.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace igddryrun {

// Asls is the address of the OpRegion copy; OpRegion holds the file's bytes.
std::string DescribeFault(uint64_t Address, bool Write, uint64_t Asls,
                          std::span<const uint8_t> OpRegion);

} // namespace igddryrun
