// SPDX-License-Identifier: BSD-2-Clause
// What a QEMU release does with an assigned Intel IGD, release by release: the generation its
// table gives a device ID, the stolen-memory register it emulates, whether it publishes the
// stolen size, and when it enters legacy mode. Only releases from 9.2 on are known here; a later
// one than the newest known is read as the newest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace igdhost {

struct QemuRelease {
  unsigned Major = 0;
  unsigned Minor = 0;

  friend auto operator<=>(const QemuRelease &, const QemuRelease &) = default;
  std::string Text() const { return std::to_string(Major) + "." + std::to_string(Minor); }
};

constexpr QemuRelease kOldestKnown{9, 2};
constexpr QemuRelease kNewestKnown{11, 2};
// The first release after the vfio pull of 2026-10-15, by QEMU's release schedule: not yet
// confirmed by a release.
constexpr QemuRelease kMeteorLakeRelease{11, 2};

// The release whose rules apply to Version: itself, or the newest known for a later one; none
// for one older than the oldest known.
std::optional<QemuRelease> RulesFor(QemuRelease Version);

constexpr uint32_t kClassVga = 0x030000;
constexpr uint32_t kClassOtherDisplay = 0x038000;

// The generation QEMU's table gives the device ID, or none when that release does not know it.
std::optional<int> Generation(uint16_t DeviceId, QemuRelease Rules);

// The first release that knows the device ID, when a later one than Rules does.
std::optional<QemuRelease> FirstReleaseKnowing(uint16_t DeviceId, QemuRelease Rules);

// True for the IDs whose generation only comes from the 2026-10-15 pull (Meteor Lake, Arrow
// Lake and 0xB6xx): the release that brings it is not confirmed yet.
bool KnownOnlyFromTheUnconfirmedPull(uint16_t DeviceId);

// The configuration offset of the BDSM register QEMU emulates for a generation.
uint32_t BdsmRegister(int Generation);

// Whether the release sets up an IGD of this class at all (its OpRegion, BDSM and stolen size).
bool SetsUpClass(uint32_t ClassCode, QemuRelease Rules);

// The data stolen memory that the host's GGC register gives the IGD (its graphics memory size
// field, GMS), which QEMU publishes from 10.0 on.
uint64_t StolenSizeFromGgc(uint16_t Ggc, int Generation);

struct LegacyAnswer {
  bool Possible = false;
  std::string Reason;
};

struct LegacyInputs {
  std::optional<int> Generation;
  uint32_t ClassCode = 0;
  std::optional<uint16_t> Ggc; // none when the host's register could not be read
  std::string GgcProblem;      // why not
};

// Whether the release enters legacy mode for this IGD on the pc machine, with the IGD at
// 00:02.0 and a ROM (which the lines igd-host prints always give it).
LegacyAnswer LegacyMode(const LegacyInputs &Igd, QemuRelease Rules);

// Whether the release publishes "etc/igd-bdsm-size" with a usable size, in legacy mode or in
// UPT mode, for an IGD of a generation it knows; Why says what it does otherwise.
struct StolenAnswer {
  bool Published = false;
  std::string Why;
};
StolenAnswer StolenSizePublished(std::optional<int> Generation, bool Legacy, QemuRelease Rules);

// Whether "x-igd-opregion=on" must be given: the release does not publish the OpRegion by
// default.
bool NeedsOpRegionOption(QemuRelease Rules);

} // namespace igdhost
