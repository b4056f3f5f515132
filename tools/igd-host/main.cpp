// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/IgdHost.h"

#include <cstdlib>
#include <iostream>

// Runs the tool on the process's arguments, with PATH (empty when unset) and the Linux vfio as its
// host environment.
int main(int argc, char **argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  const char *SearchPath = std::getenv("PATH");
  igdhost::Environment Host{SearchPath != nullptr ? SearchPath : "", igdhost::LinuxVfio()};
  return igdhost::RunIgdHost(Args, Host, std::cout, std::cerr);
}
