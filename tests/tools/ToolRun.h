// SPDX-License-Identifier: BSD-2-Clause
// Runs a user tool as users run it: a program of its own, with its own standard input, output
// and error. Every run is held to what no input may make a tool do: end by a signal or print a
// sanitizer's report; either fails the test that made the run.
#pragma once

#include <span>
#include <string>
#include <vector>

struct ToolRun {
  int ExitStatus = -1; // -1 when the program did not exit on its own
  int Signal = 0;      // the signal that ended it, or 0
  std::string Out;
  std::string Err;
};

// Input is what the program reads on its standard input.
ToolRun RunTool(const std::string &Program, const std::vector<std::string> &Args,
                const std::string &Input = "");

bool Contains(const std::string &Text, const std::string &Part);

// Text up to its first line break.
std::string FirstLine(const std::string &Text);

// A command line as one text, for the traces of tables of them.
std::string Joined(const std::vector<std::string> &Args);

// One command line of a tool and what it must give: its exit status and the first line it
// writes, to standard error when it writes there, else to standard output.
struct CommandLineCase {
  std::vector<std::string> Args;
  int Status;
  std::string FirstLine;
};

// Runs Program on each case. A usage error (status 2) must show the usage after its reason: a
// line that begins with Usage.
void CheckCommandLines(const std::string &Program, std::span<const CommandLineCase> Cases,
                       const std::string &Usage);
