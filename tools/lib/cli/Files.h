// SPDX-License-Identifier: BSD-2-Clause
// Whole-file input and output for the user tools, with "-" standing for standard input or
// output. Every error names the file and the system's reason, as "cannot open FILE: reason".
#pragma once

#include "result/Result.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cli {

constexpr const char *kStandardStream = "-";
// No file a tool reads (an OpRegion, a driver image, an option ROM) comes near this; a larger
// one, or a stream that does not end, is refused rather than read into memory.
constexpr uint64_t kMaxInputSize = uint64_t{64} * 1024 * 1024;

// How messages name a path: "standard input" or "standard output" for "-".
std::string InputName(const std::string &Path);
std::string OutputName(const std::string &Path);

// The whole file, or all of standard input for "-". Directories are refused with the system's
// reason (EISDIR), as a read of one would give it.
result::Result<std::vector<uint8_t>> ReadInput(const std::string &Path);

// Replaces the file with Bytes, or writes them to standard output for "-".
result::Result<void> WriteOutput(const std::string &Path, std::span<const uint8_t> Bytes);

} // namespace cli
