#include "igd-dryrun/IgdDryRun.h"

#include <iostream>

int main(int argc, char **argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  return dryrun::RunIgdDryRun(Args, {IGD_DRYRUN_QUORVEL, IGD_DRYRUN_VANTREL}, std::cout, std::cerr);
}
