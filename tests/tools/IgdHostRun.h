// SPDX-License-Identifier: BSD-2-Clause
// igd-host run as a program, on made-up host trees.
#pragma once

#include "TestPaths.h"
#include "ToolRun.h"

#include <regex>
#include <string>
#include <vector>

inline ToolRun IgdHost(const std::vector<std::string> &Args) {
  return RunTool(IGD_HOST_EXE, Args);
}

// The text report with its wrapped lines joined again: a continuation is indented by four or
// five blanks.
inline std::string Unwrapped(const std::string &Text) {
  return std::regex_replace(Text, std::regex("\n {4,5}(?=[^ ])"), " ");
}
