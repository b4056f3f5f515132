// SPDX-License-Identifier: BSD-2-Clause
// Runs a user tool as users run it: a program of its own, with its own standard input, output
// and error. Every run is held to what no input may make a tool do: end by a signal or print a
// sanitizer's report; either fails the test that made the run.
#pragma once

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

// A row of a table of command lines: the arguments, the exit status and the first line the
// tool writes, on standard error when it writes there, else on standard output.
struct CommandLineCase {
  std::vector<std::string> Args;
  int Status;
  std::string FirstLine;
};
