// SPDX-License-Identifier: BSD-2-Clause
// What each QEMU release does with an Intel IGD assigned with vfio-pci, from 6.2 on: the
// generation its table gives a device ID, which classes it takes for an IGD, when it publishes
// the OpRegion and the stolen-memory size (and how it reckons that size), which stolen-memory
// register it emulates, and when it enters legacy mode. One table of releases, read by igd-host,
// by igd-dryrun and by the simulated machine's IGD.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qemurules {

struct Release {
  unsigned Major = 0;
  unsigned Minor = 0;

  friend auto operator<=>(const Release &, const Release &) = default;
  std::string Text() const { return std::to_string(Major) + "." + std::to_string(Minor); }
};

// "10.1" or "10.1.2": the release 10.1; none for anything else.
std::optional<Release> ParseRelease(const std::string &Text);

// How a release's rules are known: read from its release tarball, read from the history of
// QEMU's IGD code between two such releases, or from pulls merged for a release not made yet.
enum class Standing : uint8_t { Confirmed, Inferred, Unreleased };
const char *StandingName(Standing Known); // "confirmed", "inferred", "unreleased"

// The generation tables, oldest first.
enum class GenerationTable : uint8_t {
  AssumedGen8, // 6.2 to 9.1: a short list, and generation 8 for every other device
  Listed9_2,   // 9.2: that list, three more families, and no generation for the rest
  Listed10_0,  // 10.0 to 11.1
  Listed11_2,  // 11.2: Meteor Lake and Arrow Lake
};

// How the stolen size that "etc/igd-bdsm-size" carries is reckoned, and when it is published.
enum class StolenRule : uint8_t {
  LegacyGttPlusOption,     // legacy mode only: GGMS + x-igd-gms x 32 MiB, the host's GMS ignored
  LegacyGttPlusHost,       // legacy mode only: GGMS + the host's GMS
  DataStolenKnown,         // any mode, known generation: the data stolen memory of GMS
  DataStolenZeroIfUnknown, // as DataStolenKnown, and a size of 0 for an unknown generation
};

enum class BdsmRule : uint8_t {
  Legacy32,           // 0x5C, legacy mode only
  LegacyByGeneration, // 0x5C or 0xC0 by generation, legacy mode only
  KnownGeneration,    // 0x5C or 0xC0 by generation, any mode, known generation
};

enum class OpRegionRule : uint8_t {
  LegacyOrOption,      // in legacy mode, or with x-igd-opregion=on
  LegacyOrOptionKnown, // the same, for a generation the table knows
  ByDefault,           // whenever the kernel exposes it (x-igd-opregion on by default)
};

enum class LegacyRule : uint8_t {
  SlotFree,          // no machine test: 00:1F.0 must be free, so pc only; a known generation
  PcMachine,         // the pc machine family, a known generation
  PcGen6To9,         // the same, generations 6 to 9, the host's IGD VGA on (GGC.IVD clear)
  PcGen6To9VgaClass, // the same, and a VGA-class IGD
};

struct ReleaseRules {
  Release Version = {};
  Standing Known = Standing::Confirmed;
  GenerationTable Table = GenerationTable::Listed10_0;
  bool AnyDisplayClass = false; // an IGD of any display class 0x03xx, not only VGA (0x0300xx)
  OpRegionRule OpRegion = OpRegionRule::ByDefault;
  StolenRule Stolen = StolenRule::DataStolenKnown;
  BdsmRule Bdsm = BdsmRule::KnownGeneration;
  LegacyRule Legacy = LegacyRule::PcMachine;
};

// Every release known, oldest first.
std::span<const ReleaseRules> Releases();
const ReleaseRules &Oldest();
const ReleaseRules &Newest();

// The rules that apply to Version: its own, those of the nearest older release known (a point
// release or a release number QEMU never made), or the newest for a later one; none for one older
// than the oldest known.
const ReleaseRules *RulesFor(Release Version);

// The generation the release's table gives DeviceId; none when it gives none (QEMU's -1).
std::optional<int> Generation(uint16_t DeviceId, const ReleaseRules &Rules);

// The generation the IGD is: the newest table's, which names each family by its own generation.
std::optional<int> HardwareGeneration(uint16_t DeviceId);

// Whether the release takes a device of ClassCode (the 24-bit class code) for an IGD at all.
bool TakesClass(uint32_t ClassCode, const ReleaseRules &Rules);

constexpr uint32_t kBdsm32 = 0x5C;
constexpr uint32_t kBdsm64 = 0xC0;
// The register an IGD of a generation has: 0x5C before generation 11, 0xC0 from it.
constexpr uint32_t RegisterOfGeneration(int Generation) {
  return Generation < 11 ? kBdsm32 : kBdsm64;
}

// What the VM's IGD is set up with, beyond the release.
struct Assignment {
  uint16_t DeviceId = 0;
  uint32_t ClassCode = 0x030000;
  std::optional<uint16_t> Ggc;       // the host's GGC register (0x50); none when not read
  bool KernelExposesOpRegion = true; // Linux's vfio gives QEMU the IGD's OpRegion region
  bool PcMachine = false;            // the pc (i440FX) machine, the IGD at 00:02.0 with a ROM
  bool OpRegionOption = false;       // x-igd-opregion=on given
  std::optional<unsigned> IgdGms;    // x-igd-gms given
};

// Whether legacy mode's conditions hold; Unmet names the first that does not.
enum class LegacyUnmet : uint8_t {
  None,
  Machine,     // not the pc machine
  ClassNotVga, // not a VGA controller
  UnknownGeneration,
  Generation,  // a generation outside 6 to 9
  GgcUnknown,  // the host's GGC could not be read, so GGC.IVD is not known
  VgaDisabled, // GGC.IVD set
  NoOpRegion,  // the kernel exposes no OpRegion region
};
LegacyUnmet LegacyCondition(const Assignment &Igd, const ReleaseRules &Rules);

// The published stolen size and what it was reckoned from.
struct StolenSize {
  std::optional<uint64_t> Bytes; // none when the host's GGC is needed and was not read
  uint64_t GttBytes = 0;         // GGMS, where the rule counts it
  std::optional<unsigned> Gms;   // the GMS value used: the host's or x-igd-gms
  bool FromOption = false;       // Gms is x-igd-gms
};

// What QEMU publishes and emulates for the IGD in the mode it enters.
struct Plays {
  bool TakesIgd = false; // QEMU does something IGD-specific at all
  bool Legacy = false;   // it enters legacy mode
  std::optional<int> Generation;
  bool OpRegionPublished = false;
  bool StolenPublished = false;
  StolenSize Stolen;
  std::optional<uint32_t> Bdsm; // the register QEMU emulates; none: the host's stands
};
Plays Play(const Assignment &Igd, const ReleaseRules &Rules);

// The data stolen memory a GMS value gives an IGD of a generation.
uint64_t DataStolenBytes(unsigned Gms, int Generation);

// The GMS field of GGC for a generation: bits 7:3 before generation 8, bits 15:8 from it.
unsigned GmsField(uint16_t Ggc, int Generation);

// Where users get a release (January 2027): a distribution's own package or its backports.
struct Distribution {
  const char *Family; // "Debian", "Ubuntu", "Proxmox VE"
  const char *Name;   // "Debian 12's bookworm-backports"
  Release Qemu;       // the newest it has
};
std::span<const Distribution> Distributions();

} // namespace qemurules
