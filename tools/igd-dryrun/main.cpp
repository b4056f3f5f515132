// SPDX-License-Identifier: BSD-2-Clause
#include "igd-dryrun/DriverLocation.h"
#include "igd-dryrun/IgdDryRun.h"

#include <iostream>

int main(int argc, char **argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  // Where an install puts the drivers relative to bin/, then where the build tree puts them
  // relative to tools/.
  igddryrun::ImagePaths Defaults = igddryrun::DriverImagesBesideProgram(
      {IGD_DRYRUN_INSTALLED_DRIVERS, IGD_DRYRUN_BUILT_DRIVERS});
  return igddryrun::RunIgdDryRun(Args, Defaults, std::cout, std::cerr);
}
