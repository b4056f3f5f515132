// SPDX-License-Identifier: BSD-2-Clause
// What Debian's firmware images hold, counted once per edk2 release that Debian 12 and 13
// ship (their image sets checked against UEFIExtract): the tests that pin these counts take
// the row of the release installed here and are skipped, saying so, under any other.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

namespace debian {

// Machine, optional-header magic and subsystem of an image, and how many images have them.
using ImageKind = std::tuple<uint16_t, uint16_t, uint16_t>;

struct OvmfFacts {
  const char *Release;                 // the upstream version of the ovmf package
  std::map<ImageKind, int> Mix;        // OVMF_CODE_4M.fd's PE32 images by kind
  unsigned Volumes;
  unsigned Files;
  uint64_t Decoded;                    // the LZMA section's decoded size
  const char *QemuVideoDxeSize;        // as igd-rom scan prints it
  const char *PcdPeimRefusal;          // why extract-gop refuses PcdPeim
};

struct AavmfFacts {
  const char *Release; // the upstream version of the qemu-efi-aarch64 package
  unsigned Pe32;       // AAVMF_CODE.fd's images, all for AArch64
  unsigned Te;
  unsigned Volumes;
};

// The facts of the installed package's release, or nullptr for a release not counted here.
const OvmfFacts *InstalledOvmf();
const AavmfFacts *InstalledAavmf();
// Whether an installed package ships the file at Path.
bool Shipped(const std::string &Path);
// The installed package's upstream version, for the reason of a skip.
std::string InstalledRelease(const std::string &Package);

} // namespace debian
