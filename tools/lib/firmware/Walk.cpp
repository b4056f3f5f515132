// SPDX-License-Identifier: BSD-2-Clause
#include "firmware/Walk.h"

#include "cli/Text.h"

namespace firmware {

std::string Walk::PathText() const {
  if (Path_.empty()) {
    return "top";
  }
  return cli::Joined(Path_, "/");
}

bool Walk::Enter(const std::string &Part) {
  if (Path_.size() >= Limits.MaxDepth) {
    Result.LimitHit = true;
    Problem(Part + " lies " + std::to_string(Path_.size()) +
            " parts deep, deeper than any real firmware nests them: not opened");
    return false;
  }
  Path_.push_back(Part);
  return true;
}

void Walk::DecodeLimitHit() {
  Result.LimitHit = true;
  if (!DecodeLimitReported_) {
    DecodeLimitReported_ = true;
    Problem("decompressing this would pass the limit of " +
            std::to_string(Limits.MaxDecoded >> 20) +
            " MiB decoded for the whole file: it and any later compressed part are not opened");
  }
}

} // namespace firmware
