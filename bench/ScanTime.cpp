// SPDX-License-Identifier: BSD-2-Clause
// firmware-scan-time FILE...: how long the firmware reader takes to scan each file, read into
// memory first, as igd-rom scan and pack --gop-from scan it; the median and the fastest of 11
// scans, with what each scan found. For bench/run, in a build without sanitizers.
#include "cli/Files.h"
#include "firmware/FirmwareScan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  constexpr int kScans = 11;
  int Status = 0;
  for (int Index = 1; Index < argc; Index++) {
    result::Result<std::vector<uint8_t>> File = cli::ReadInput(argv[Index]);
    if (!File) {
      std::fprintf(stderr, "firmware-scan-time: %s\n", File.Reason().c_str());
      Status = 1;
      continue;
    }
    std::vector<double> Milliseconds;
    firmware::ScanResult Scan;
    for (int Round = 0; Round < kScans; Round++) {
      auto Start = std::chrono::steady_clock::now();
      Scan = firmware::ScanFirmware(*File);
      std::chrono::duration<double, std::milli> Took = std::chrono::steady_clock::now() - Start;
      Milliseconds.push_back(Took.count());
    }
    std::sort(Milliseconds.begin(), Milliseconds.end());
    std::printf("  %-40s %9zu bytes %4zu images %9llu bytes decoded  median %7.1f ms  "
                "fastest %7.1f ms\n",
                argv[Index], File->size(), Scan.Images.size(),
                static_cast<unsigned long long>(Scan.Decoded), Milliseconds[kScans / 2],
                Milliseconds.front());
  }
  return Status;
}
