// SPDX-License-Identifier: BSD-2-Clause
// igd-rom: the option ROM tool's commands, apart from main so that tests run them in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace igdrom {

// Runs one command line (without the program name). Returns the exit status: 0 on success, 1
// when an input is bad or a ROM has faults, 2 when the command line itself is wrong.
int RunIgdRom(const std::vector<std::string> &Args, std::ostream &Out, std::ostream &Err);

} // namespace igdrom
