// SPDX-License-Identifier: BSD-2-Clause
// The rules as each release's hw/vfio/igd.c, pci.c and docs/igd-assign.txt give them.
#include "qemu-rules/QemuIgdRules.h"

#include <algorithm>

namespace qemurules {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint16_t kGgcIvd = 1u << 1; // the host turned the IGD's VGA off

struct Family {
  uint8_t HighByte; // the device ID's bits 15 to 8
  int8_t Generation;
};

// 6.2 to 9.1, and the base that 9.2 adds to: ID families no table knows (-1), and those it
// lists; every other ID counts as generation 8 before 9.2 and as none from it.
constexpr Family kOldFamilies[] = {
    {0x00, -1}, {0x25, -1}, {0x27, -1}, {0x29, -1}, {0x2A, -1}, {0x2E, -1},
    {0x35, -1}, {0xA0, -1}, {0x01, 6},  {0x04, 6},  {0x0A, 6},  {0x0C, 6},
    {0x0D, 6},  {0x0F, 6},  {0x16, 8},  {0x19, 8},  {0x22, 8},  {0x59, 8},
};
constexpr Family kAddedIn9_2[] = {{0x3E, 9}, {0x45, 11}, {0x9A, 12}};

// 10.0 to 11.1.
constexpr Family kFamilies10_0[] = {
    {0x01, 6},  {0x04, 7},  {0x0A, 7},  {0x0C, 7},  {0x0D, 7},  {0x0F, 7},  {0x16, 8},
    {0x22, 8},  {0x19, 9},  {0x31, 9},  {0x59, 9},  {0x3E, 9},  {0x9B, 9},  {0x8A, 11},
    {0x45, 11}, {0x4E, 11}, {0x9A, 12}, {0x4C, 12}, {0x46, 12}, {0xA7, 12},
};
// The pull merged on 2026-10-15: Meteor Lake and Arrow Lake.
constexpr Family kAddedIn11_2[] = {{0x7D, 12}, {0xB6, 12}};

using enum GenerationTable;
using enum OpRegionRule;
using enum StolenRule;
using enum BdsmRule;
using enum LegacyRule;
using enum Standing;

// The rules of each span of releases that share them; the version and standing come below.
constexpr ReleaseRules kUpTo9_1 = {.Table = AssumedGen8,
                                   .AnyDisplayClass = false,
                                   .OpRegion = LegacyOrOption,
                                   .Stolen = LegacyGttPlusOption,
                                   .Bdsm = Legacy32,
                                   .Legacy = SlotFree};
constexpr ReleaseRules k9_2 = {.Table = Listed9_2,
                               .AnyDisplayClass = false,
                               .OpRegion = LegacyOrOption,
                               .Stolen = LegacyGttPlusHost,
                               .Bdsm = LegacyByGeneration,
                               .Legacy = SlotFree};
constexpr ReleaseRules k10_0 = {.Table = Listed10_0,
                                .AnyDisplayClass = false,
                                .OpRegion = LegacyOrOptionKnown,
                                .Stolen = DataStolenKnown,
                                .Bdsm = KnownGeneration,
                                .Legacy = PcMachine};
// x-igd-opregion on by default; legacy mode for generations 6 to 9 with the VGA on.
constexpr ReleaseRules k10_1 = {.Table = Listed10_0,
                                .AnyDisplayClass = false,
                                .OpRegion = ByDefault,
                                .Stolen = DataStolenZeroIfUnknown,
                                .Bdsm = KnownGeneration,
                                .Legacy = PcGen6To9};
// Any display class.
constexpr ReleaseRules k10_2 = {.Table = Listed10_0,
                                .AnyDisplayClass = true,
                                .OpRegion = ByDefault,
                                .Stolen = DataStolenZeroIfUnknown,
                                .Bdsm = KnownGeneration,
                                .Legacy = PcGen6To9VgaClass};
// The pull merged on 2026-10-15: Meteor Lake and Arrow Lake in the table.
constexpr ReleaseRules k11_2 = {.Table = Listed11_2,
                                .AnyDisplayClass = true,
                                .OpRegion = ByDefault,
                                .Stolen = DataStolenZeroIfUnknown,
                                .Bdsm = KnownGeneration,
                                .Legacy = PcGen6To9VgaClass};

constexpr ReleaseRules Of(const ReleaseRules &Span, Release Version, Standing Known) {
  ReleaseRules One = Span;
  One.Version = Version;
  One.Known = Known;
  return One;
}

constexpr ReleaseRules kReleases[] = {
    Of(kUpTo9_1, {6, 2}, Confirmed), Of(kUpTo9_1, {7, 0}, Inferred), Of(kUpTo9_1, {7, 1}, Inferred),
    Of(kUpTo9_1, {7, 2}, Confirmed), Of(kUpTo9_1, {8, 0}, Inferred), Of(kUpTo9_1, {8, 1}, Inferred),
    Of(kUpTo9_1, {8, 2}, Confirmed), Of(kUpTo9_1, {9, 0}, Inferred), Of(kUpTo9_1, {9, 1}, Inferred),
    Of(k9_2, {9, 2}, Confirmed),     Of(k10_0, {10, 0}, Confirmed),  Of(k10_1, {10, 1}, Confirmed),
    Of(k10_2, {10, 2}, Confirmed),   Of(k10_2, {11, 0}, Confirmed),  Of(k10_2, {11, 1}, Confirmed),
    Of(k11_2, {11, 2}, Unreleased),
};

std::optional<int> Find(std::span<const Family> Families, uint16_t DeviceId) {
  const auto High = static_cast<uint8_t>(DeviceId >> 8);
  auto Found = std::find_if(Families.begin(), Families.end(),
                            [&](const Family &One) { return One.HighByte == High; });
  if (Found == Families.end()) {
    return std::nullopt;
  }
  return Found->Generation;
}

// -1, QEMU's word for a device it does not know, as none.
std::optional<int> Known(std::optional<int> Generation) {
  return Generation && *Generation < 0 ? std::nullopt : Generation;
}

std::optional<int> OldTable(uint16_t DeviceId, bool NineTwo) {
  // Broxton (0A84, 1A84, 5A84), before the high byte, which 0A84 shares with Haswell.
  if ((DeviceId & 0xFFF) == 0xA84) {
    return 8;
  }
  if (std::optional<int> Listed = Find(kOldFamilies, DeviceId)) {
    return Known(Listed);
  }
  if (!NineTwo) {
    return 8; // "newer is assumed compatible"
  }
  return Find(kAddedIn9_2, DeviceId);
}

std::optional<int> NewTable(uint16_t DeviceId, bool ElevenTwo) {
  // Broxton and Gemini Lake (0A84, 1A84, 1A85, 5A84, 5A85), matched on bits 11:1 first.
  if ((DeviceId & 0xFFE) == 0xA84) {
    return 9;
  }
  if (std::optional<int> Listed = Find(kFamilies10_0, DeviceId)) {
    return Listed;
  }
  return ElevenTwo ? Find(kAddedIn11_2, DeviceId) : std::nullopt;
}

// GGMS, the GTT's stolen size: bits 9:8 in MiB for generation 6, 1 << bits 7:6 MiB from 8.
uint64_t GttBytes(uint16_t Ggc, int Generation) {
  if (Generation < 8) {
    return ((Ggc >> 8) & 0x3) * kMiB;
  }
  return (uint64_t{1} << ((Ggc >> 6) & 0x3)) * kMiB;
}

// 9.2's reckoning of the host's GMS: 32 MiB units up to 0x10 before generation 9 (an error,
// counted 0, above); from 9, 32 MiB units below 0xF0 and 4 MiB units from 4 MiB above.
uint64_t HostGmsBytes9_2(uint64_t Gms, int Generation) {
  if (Generation < 9) {
    return Gms <= 0x10 ? Gms * 32 * kMiB : 0;
  }
  return Gms < 0xF0 ? Gms * 32 * kMiB : ((Gms - 0xF0) * 4 + 4) * kMiB;
}

// x-igd-gms as the release takes it for the generation: none when it ignores the value.
std::optional<unsigned> GmsOption(const Assignment &Igd, const ReleaseRules &Rules,
                                  int Generation) {
  if (!Igd.IgdGms) {
    return std::nullopt;
  }
  const unsigned Value = *Igd.IgdGms;
  switch (Rules.Stolen) {
  case LegacyGttPlusOption:
    return Value >= 1 && Value <= 0x10 ? Igd.IgdGms : std::nullopt;
  case LegacyGttPlusHost:
    return std::nullopt; // read by nothing
  case DataStolenKnown:
    return Value <= (Generation < 8 ? 0x10u : 0x40u) ? Igd.IgdGms : std::nullopt;
  case DataStolenZeroIfUnknown:
    if (Generation < 8) {
      return Value <= 0x10 ? Igd.IgdGms : std::nullopt;
    }
    return Value <= 0x40 || (Generation >= 9 && Value >= 0xF0 && Value <= 0xFE) ? Igd.IgdGms
                                                                                : std::nullopt;
  }
  return std::nullopt;
}

StolenSize Reckon(const Assignment &Igd, const ReleaseRules &Rules, int Generation) {
  StolenSize Size;
  const std::optional<unsigned> Option = GmsOption(Igd, Rules, Generation);
  Size.FromOption = Option.has_value();
  if (Rules.Stolen == LegacyGttPlusOption) {
    Size.Gms = Option.value_or(0);
    if (Igd.Ggc) {
      Size.GttBytes = GttBytes(*Igd.Ggc, Generation);
      Size.Bytes = Size.GttBytes + uint64_t{*Size.Gms} * 32 * kMiB;
    }
    return Size;
  }
  if (!Igd.Ggc && !Option) {
    return Size;
  }
  Size.Gms = Option ? *Option : GmsField(*Igd.Ggc, Generation);
  if (Rules.Stolen == LegacyGttPlusHost) {
    Size.GttBytes = GttBytes(*Igd.Ggc, Generation);
    Size.Bytes = Size.GttBytes + HostGmsBytes9_2(*Size.Gms, Generation);
    return Size;
  }
  Size.Bytes = DataStolenBytes(*Size.Gms, Generation);
  return Size;
}

bool LegacyOnly(StolenRule Rule) {
  return Rule == LegacyGttPlusOption || Rule == LegacyGttPlusHost;
}

} // namespace

const char *StandingName(Standing Known) {
  switch (Known) {
  case Confirmed:
    return "confirmed";
  case Inferred:
    return "inferred";
  case Unreleased:
    return "unreleased";
  }
  return "";
}

std::span<const ReleaseRules> Releases() {
  return kReleases;
}

const ReleaseRules &Oldest() {
  return kReleases[0];
}

const ReleaseRules &Newest() {
  return kReleases[std::size(kReleases) - 1];
}

const ReleaseRules *RulesFor(Release Version) {
  // The releases stand oldest first: the newest one not newer than Version.
  auto Found = std::find_if(std::rbegin(kReleases), std::rend(kReleases),
                            [&](const ReleaseRules &One) { return One.Version <= Version; });
  return Found == std::rend(kReleases) ? nullptr : &*Found;
}

std::optional<int> Generation(uint16_t DeviceId, const ReleaseRules &Rules) {
  switch (Rules.Table) {
  case AssumedGen8:
    return OldTable(DeviceId, false);
  case Listed9_2:
    return OldTable(DeviceId, true);
  case Listed10_0:
    return NewTable(DeviceId, false);
  case Listed11_2:
    return NewTable(DeviceId, true);
  }
  return std::nullopt;
}

std::optional<int> HardwareGeneration(uint16_t DeviceId) {
  return Generation(DeviceId, Newest());
}

bool TakesClass(uint32_t ClassCode, const ReleaseRules &Rules) {
  return Rules.AnyDisplayClass ? (ClassCode >> 16) == 0x03 : (ClassCode >> 8) == 0x0300;
}

unsigned GmsField(uint16_t Ggc, int Generation) {
  return Generation < 8 ? (Ggc >> 3) & 0x1F : Ggc >> 8;
}

uint64_t DataStolenBytes(unsigned Gms, int Generation) {
  const uint64_t Units = Gms;
  if (Generation >= 9 && Units >= 0xF0) {
    return (Units - 0xF0 + 1) * 4 * kMiB;
  }
  return Units * 32 * kMiB;
}

LegacyUnmet LegacyCondition(const Assignment &Igd, const ReleaseRules &Rules) {
  const std::optional<int> Gen = Generation(Igd.DeviceId, Rules);
  if (!Igd.PcMachine) {
    return LegacyUnmet::Machine;
  }
  if ((Igd.ClassCode >> 8) != 0x0300) {
    return LegacyUnmet::ClassNotVga;
  }
  if (!Igd.KernelExposesOpRegion) {
    return LegacyUnmet::NoOpRegion;
  }
  if (!Gen) {
    return LegacyUnmet::UnknownGeneration;
  }
  if (Rules.Legacy == PcGen6To9 || Rules.Legacy == PcGen6To9VgaClass) {
    if (*Gen < 6 || *Gen > 9) {
      return LegacyUnmet::Generation;
    }
    if (!Igd.Ggc) {
      return LegacyUnmet::GgcUnknown;
    }
    if ((*Igd.Ggc & kGgcIvd) != 0) {
      return LegacyUnmet::VgaDisabled;
    }
  }
  return LegacyUnmet::None;
}

Plays Play(const Assignment &Igd, const ReleaseRules &Rules) {
  Plays Result;
  // Without the OpRegion region (Linux before 6.15 for a class other than VGA) QEMU does
  // nothing IGD-specific.
  Result.TakesIgd = TakesClass(Igd.ClassCode, Rules) && Igd.KernelExposesOpRegion;
  if (!Result.TakesIgd) {
    return Result;
  }
  Result.Generation = Generation(Igd.DeviceId, Rules);
  Result.Legacy = LegacyCondition(Igd, Rules) == LegacyUnmet::None;
  const bool Known = Result.Generation.has_value();
  switch (Rules.OpRegion) {
  case LegacyOrOption:
    Result.OpRegionPublished = Result.Legacy || Igd.OpRegionOption;
    break;
  case LegacyOrOptionKnown:
    Result.OpRegionPublished = Known && (Result.Legacy || Igd.OpRegionOption);
    break;
  case ByDefault:
    Result.OpRegionPublished = true;
    break;
  }
  const bool InMode = Result.Legacy || !LegacyOnly(Rules.Stolen);
  Result.StolenPublished = InMode && (Known || Rules.Stolen == DataStolenZeroIfUnknown);
  if (Result.StolenPublished && Known) {
    Result.Stolen = Reckon(Igd, Rules, *Result.Generation);
  } else if (Result.StolenPublished) {
    Result.Stolen.Bytes = 0;
  }
  if (Known && (Result.Legacy || Rules.Bdsm == KnownGeneration)) {
    Result.Bdsm = Rules.Bdsm == Legacy32 ? kBdsm32 : RegisterOfGeneration(*Result.Generation);
  }
  return Result;
}

std::optional<Release> ParseRelease(const std::string &Text) {
  unsigned Parts[3] = {};
  size_t Count = 0;
  size_t At = 0;
  while (Count < 3) {
    size_t Digits = 0;
    while (At + Digits < Text.size() && Text[At + Digits] >= '0' && Text[At + Digits] <= '9') {
      Digits++;
    }
    if (Digits == 0 || Digits > 3) {
      return std::nullopt;
    }
    Parts[Count++] = static_cast<unsigned>(std::stoul(Text.substr(At, Digits)));
    At += Digits;
    if (At == Text.size()) {
      break;
    }
    if (Text[At] != '.') {
      return std::nullopt;
    }
    At++;
  }
  if (Count < 2 || At != Text.size()) {
    return std::nullopt;
  }
  return Release{Parts[0], Parts[1]};
}

} // namespace qemurules
