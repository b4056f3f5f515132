// SPDX-License-Identifier: BSD-2-Clause
// igd-dryrun run as a program.
#pragma once

#include "TestPaths.h"
#include "ToolRun.h"

#include <string>
#include <vector>

struct DryRunOutcome {
  int Status = -1;
  std::string Output; // standard output, then standard error
  std::string Out;
  std::string Err;
};

inline DryRunOutcome DryRun(const std::vector<std::string> &Args, const std::string &Input = "") {
  ToolRun Run = RunTool(IGD_DRYRUN_EXE, Args, Input);
  return {Run.ExitStatus, Run.Out + Run.Err, Run.Out, Run.Err};
}
