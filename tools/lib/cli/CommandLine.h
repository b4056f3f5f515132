// SPDX-License-Identifier: BSD-2-Clause
// The command-line conventions both user tools share: long options as "--name value" or
// "--name=value", short aliases ("-o value"), "--" before operands that start with a dash, "-" as
// an operand (standard input or output), and --help and --version wherever they stand.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace cli {

struct Option {
  const char *Name;            // "--device"
  bool TakesValue = true;      // false: a flag, which refuses "=value"
  const char *Alias = nullptr; // "-o", or none
};

struct Arguments {
  std::map<std::string, std::string> Values; // by option name; a flag holds ""
  std::vector<std::string> Operands;
  bool Help = false;
  bool Version = false;
  std::string Error; // why the line is wrong; empty when it parsed

  bool Has(const std::string &Name) const { return Values.count(Name) != 0; }
  std::optional<std::string> Value(const std::string &Name) const;
};

// Splits Words (the program name left out) by Options. A repeated option keeps its last value.
Arguments Parse(std::span<const std::string> Words, std::span<const Option> Options);

constexpr int kExitUsage = 2;

struct ToolUsage {
  const char *Name;  // "igd-dryrun"
  const char *Usage; // the usage lines
  const char *Help;  // what --help tells after them
};

// "<tool>: <message>" and the usage, on Err; returns the exit status of a wrong command line.
int UsageError(const ToolUsage &Tool, const std::string &Message, std::ostream &Err);

// The answer to --help, to --version, or to a line that did not parse, with its exit status;
// none when the line asks for a run.
std::optional<int> StandardAnswer(const ToolUsage &Tool, const Arguments &Line, std::ostream &Out,
                                  std::ostream &Err);

} // namespace cli
