// SPDX-License-Identifier: BSD-2-Clause
// igd-host: the command line, apart from main so that tests can drive it in-process with a
// stand-in for the kernel's vfio calls.
#pragma once

#include "igd-host/VfioKernel.h"

#include <ostream>
#include <string>
#include <vector>

namespace igdhost {

struct Environment {
  std::string SearchPath; // PATH's value, where QEMU is looked for (below the root)
  VfioKernel &Vfio;
};

// Runs one command line (without the program name) and returns the exit status: for check, 0
// when the IGD is ready and the QEMU serves it, else 1; for opregion, 0 when the file was
// written, else 1; 2 for a wrong command line.
int RunIgdHost(const std::vector<std::string> &Args, const Environment &Host, std::ostream &Out,
               std::ostream &Err);

} // namespace igdhost
