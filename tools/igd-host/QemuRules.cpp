// SPDX-License-Identifier: BSD-2-Clause
// The rules as QEMU's hw/vfio/igd.c and docs/igd-assign.txt give them up to the vfio pull
// merged on 2026-10-15; each names the release that brought it.
#include "igd-host/QemuRules.h"

#include "Igd.h"

namespace igdhost {
namespace {

// QEMU 10.0: the pull of 2024-12-24 added 8Axx, 4Exx, 4Cxx, 46xx, A7xx, 31xx and 9Bxx to the
// table, published a stolen size of 0 for an unknown generation and the stolen size in UPT
// mode too.
constexpr QemuRelease kRelease10_0{10, 0};
// QEMU 10.1: x-igd-opregion on by default; legacy mode for generations 6 to 9 only, and only
// while the host leaves the IGD's VGA on.
constexpr QemuRelease kRelease10_1{10, 1};
// QEMU 10.2: IGDs of class 0x038000 get the IGD quirks.
constexpr QemuRelease kRelease10_2{10, 2};

constexpr uint16_t kGgcIvd = 1u << 1;
constexpr uint64_t kMiB = uint64_t{1} << 20;

// The table of QEMU 9.2, by the high byte of the device ID.
std::optional<int> GenerationIn9_2(uint16_t DeviceId) {
  switch (DeviceId & 0xFF00) {
  case 0x0100:
    return 6;
  case 0x0400:
  case 0x0A00:
  case 0x0C00:
  case 0x0D00:
  case 0x0F00:
    return 7;
  case 0x1600:
  case 0x2200:
    return 8;
  case 0x1900:
  case 0x5900:
  case 0x3E00:
    return 9;
  case 0x4500:
    return 11;
  case 0x9A00:
    return 12;
  default:
    return std::nullopt;
  }
}

// What the pull of 2024-12-24 (QEMU 10.0) added.
std::optional<int> GenerationFrom10_0(uint16_t DeviceId) {
  switch (DeviceId & 0xFF00) {
  case 0x3100:
  case 0x9B00:
    return 9;
  case 0x8A00:
  case 0x4E00:
    return 11;
  case 0x4C00:
  case 0x4600:
  case 0xA700:
    return 12;
  default:
    return std::nullopt;
  }
}

// The IGD's VGA disabled by the host (GGC.IVD, bit 1).
bool VgaDisabled(uint16_t Ggc) {
  return (Ggc & kGgcIvd) != 0;
}

} // namespace

std::optional<QemuRelease> RulesFor(QemuRelease Version) {
  if (Version < kOldestKnown) {
    return std::nullopt;
  }
  return Version > kNewestKnown ? kNewestKnown : Version;
}

bool KnownOnlyFromTheUnconfirmedPull(uint16_t DeviceId) {
  const uint16_t High = DeviceId & 0xFF00;
  return High == 0x7D00 || High == 0xB600;
}

std::optional<int> Generation(uint16_t DeviceId, QemuRelease Rules) {
  // Broxton and Gemini Lake (0A84, 1A84, 1A85, 5A84, 5A85), matched on bits 11:1 before the
  // high byte, which 0A84 shares with Haswell: in every release known here.
  if ((DeviceId & 0xFFE) == 0xA84) {
    return 9;
  }
  if (std::optional<int> Known = GenerationIn9_2(DeviceId)) {
    return Known;
  }
  if (Rules >= kRelease10_0) {
    if (std::optional<int> Known = GenerationFrom10_0(DeviceId)) {
      return Known;
    }
  }
  // The pull merged on 2026-10-15: Meteor Lake and Arrow Lake (7Dxx) and B6xx as generation 12.
  if (Rules >= kMeteorLakeRelease && KnownOnlyFromTheUnconfirmedPull(DeviceId)) {
    return 12;
  }
  return std::nullopt;
}

std::optional<QemuRelease> FirstReleaseKnowing(uint16_t DeviceId, QemuRelease Rules) {
  for (QemuRelease Later : {kRelease10_0, kMeteorLakeRelease}) {
    if (Later > Rules && Generation(DeviceId, Later)) {
      return Later;
    }
  }
  return std::nullopt;
}

uint32_t BdsmRegister(int Generation) {
  // The 32-bit BDSM at 0x5C before generation 11, the 64-bit one at 0xC0 for 11 and 12.
  return Generation < 11 ? IGD_BDSM_OFFSET : IGD_BDSM64_OFFSET;
}

bool SetsUpClass(uint32_t ClassCode, QemuRelease Rules) {
  if (ClassCode == kClassVga) {
    return true;
  }
  // QEMU 10.2 (with Linux 6.15 or later, which exposes such an IGD's OpRegion).
  return ClassCode == kClassOtherDisplay && Rules >= kRelease10_2;
}

uint64_t StolenSizeFromGgc(uint16_t Ggc, int Generation) {
  // GMS is bits 7:3 before generation 8 and bits 15:8 from it, in 32 MiB units; from
  // generation 9 on, 0xF0 and above count 4 MiB units from 4 MiB.
  const uint64_t Gms = Generation < 8 ? (Ggc >> 3) & 0x1F : Ggc >> 8;
  if (Generation >= 9 && Gms >= 0xF0) {
    return (Gms - 0xF0 + 1) * 4 * kMiB;
  }
  return Gms * 32 * kMiB;
}

LegacyAnswer LegacyMode(const LegacyInputs &Igd, QemuRelease Rules) {
  const std::string Qemu = "QEMU " + Rules.Text();
  if (!Igd.Generation) {
    return {false, Qemu + " does not know the IGD's generation"};
  }
  if (Igd.ClassCode != kClassVga) {
    return {false, "legacy mode needs a VGA controller (class 0x030000)"};
  }
  if (Rules >= kRelease10_1) {
    // QEMU 10.1: generations 6 to 9, and the host's GGC.IVD clear.
    if (*Igd.Generation > 9) {
      return {false, Qemu + " enters it for generations 6 to 9 only"};
    }
    if (!Igd.Ggc) {
      return {false, "the host's GGC register (0x50) could not be read (" + Igd.GgcProblem + "): " +
                         Qemu + " enters legacy mode only while the host leaves the IGD's VGA on"};
    }
    if (VgaDisabled(*Igd.Ggc)) {
      return {false, "the host turned the IGD's VGA off (GGC.IVD set): " + Qemu +
                         " enters legacy mode only while it is on"};
    }
  }
  return {true, Qemu + " enters it on the pc machine, with the IGD at 00:02.0 and a ROM"};
}

StolenAnswer StolenSizePublished(std::optional<int> Generation, bool Legacy, QemuRelease Rules) {
  const std::string Qemu = "QEMU " + Rules.Text();
  if (!Generation) {
    // QEMU 10.0 publishes a size of 0 for a generation it does not know; 9.2 publishes none.
    return {false, Rules >= kRelease10_0
                       ? Qemu + " publishes a stolen size of 0 for a generation it does not know"
                       : Qemu + " publishes no stolen size for a generation it does not know"};
  }
  if (Legacy) {
    return {true, Qemu + " publishes it in legacy mode"};
  }
  // QEMU 10.0: in UPT mode too, when the kernel exposes the OpRegion and the device is not
  // hot-plugged; the data stolen memory only, no GTT.
  if (Rules >= kRelease10_0) {
    return {true, Qemu + " publishes it in UPT mode too"};
  }
  return {false, Qemu + " publishes it in legacy mode only (QEMU 10.0 and later in UPT mode too)"};
}

bool NeedsOpRegionOption(QemuRelease Rules) {
  return Rules < kRelease10_1;
}

} // namespace igdhost
