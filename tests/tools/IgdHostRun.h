// SPDX-License-Identifier: BSD-2-Clause
// igd-host run as a program, on made-up host trees.
#pragma once

#include "TestPaths.h"
#include "ToolRun.h"

#include <cctype>
#include <string>
#include <vector>

inline ToolRun IgdHost(const std::vector<std::string> &Args) {
  return RunTool(IGD_HOST_EXE, Args);
}

// The text report with its wrapped lines joined again: a continuation is indented by four or
// five blanks.
inline std::string Unwrapped(const std::string &Text) {
  std::string Joined;
  for (size_t At = 0; At < Text.size(); At++) {
    size_t Blanks = 0;
    while (Text[At] == '\n' && At + 1 + Blanks < Text.size() && Text[At + 1 + Blanks] == ' ') {
      Blanks++;
    }
    if ((Blanks == 4 || Blanks == 5) && At + 1 + Blanks < Text.size()) {
      Joined += ' ';
      At += Blanks;
    } else {
      Joined += Text[At];
    }
  }
  return Joined;
}

// A row's name as a test name: letters and digits, the rest as underscores.
inline std::string RowName(std::string Name) {
  for (char &Character : Name) {
    Character = std::isalnum(static_cast<unsigned char>(Character)) ? Character : '_';
  }
  return Name;
}
