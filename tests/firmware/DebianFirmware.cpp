// SPDX-License-Identifier: BSD-2-Clause
#include "DebianFirmware.h"

#include "ToolRun.h"

#include <string_view>

namespace debian {

namespace {

// Debian 12's ovmf 2022.11 runs PEI in 32-bit mode; Debian 13's 2025.02 all in 64-bit mode.
const OvmfFacts kOvmf[] = {
    {"2022.11",
     {{{0x14C, 0x10B, 11}, 14}, {{0x8664, 0x20B, 10}, 2}, {{0x8664, 0x20B, 11}, 98},
      {{0x8664, 0x20B, 12}, 10}},
     4,
     141,
     13500560,
     "0x4200",
     "(PcdPeim) is an image for ia32"},
    {"2025.02",
     {{{0x8664, 0x20B, 10}, 2}, {{0x8664, 0x20B, 11}, 122}, {{0x8664, 0x20B, 12}, 10}},
     4,
     150,
     16122000,
     "0x2fc0",
     "(PcdPeim) is in a peim file, not a DXE driver"},
};

// The numbers follow the order of AavmfFacts: the first row means 96 PE32 images, 10 TE images and
// 2 volumes.
const AavmfFacts kAavmf[] = {
    {"2022.11", 96, 10, 2},
    {"2025.02", 97, 6, 2},
};

// Count is deduced from the table, so a row can be added without other changes. The result points
// into the table itself, and nullptr means no row has that release.
template <typename Facts, size_t Count>
const Facts *Find(const Facts (&Table)[Count], const std::string &Release) {
  for (const Facts &Row : Table) {
    if (Release == Row.Release) {
      return &Row;
    }
  }
  return nullptr;
}

} // namespace

bool Shipped(const std::string &Path) {
  return RunTool("/usr/bin/dpkg-query", {"-S", Path}).ExitStatus == 0;
}

std::string InstalledRelease(const std::string &Package) {
  ToolRun Query = RunTool("/usr/bin/dpkg-query", {"-W", "-f=${Version}", Package});
  if (Query.ExitStatus != 0) {
    // Equals no release in the tables, so a failed query makes the lookups return nullptr.
    return "none";
  }
  // [epoch:]upstream[-revision]
  std::string_view Version = Query.Out;
  // For example, "1:2025.02-8" loses "1:" here and "-8" below, leaving "2025.02". Without a
  // hyphen, rfind gives npos and substr keeps everything.
  if (size_t Colon = Version.find(':'); Colon != std::string_view::npos) {
    Version.remove_prefix(Colon + 1);
  }
  return std::string(Version.substr(0, Version.rfind('-')));
}

const OvmfFacts *InstalledOvmf() {
  return Find(kOvmf, InstalledRelease("ovmf"));
}

const AavmfFacts *InstalledAavmf() {
  return Find(kAavmf, InstalledRelease("qemu-efi-aarch64"));
}

} // namespace debian
