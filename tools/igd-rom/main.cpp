// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/IgdRom.h"

#include <iostream>

int main(int argc, char **argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  return igdrom::RunIgdRom(Args, std::cout, std::cerr);
}
