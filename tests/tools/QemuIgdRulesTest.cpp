// SPDX-License-Identifier: BSD-2-Clause
// The table of QEMU releases against what each release's IGD code does, row by row: the
// generation tables of each span of releases, the stolen size that "etc/igd-bdsm-size" carries
// and what it is reckoned from, the register emulated, and legacy mode's conditions.
#include "qemu-rules/QemuIgdRules.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using qemurules::Release;

const qemurules::ReleaseRules &Rules(unsigned Major, unsigned Minor) {
  const qemurules::ReleaseRules *Found = qemurules::RulesFor({Major, Minor});
  EXPECT_NE(Found, nullptr);
  return *Found;
}

struct GenerationCase {
  const char *Name;
  uint16_t DeviceId;
  Release Version;
  int Generation; // -1: none
};

void PrintTo(const GenerationCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

const GenerationCase kGenerations[] = {
    {"HaswellCountsAsGen6Before10_0", 0x0412, {7, 2}, 6},
    {"HaswellIsGen7From10_0", 0x0412, {10, 0}, 7},
    {"SkylakeCountsAsGen8Before10_0", 0x1912, {9, 2}, 8},
    {"CoffeeLakeIsAssumedGen8Before9_2", 0x3E92, {9, 1}, 8},
    {"CoffeeLakeIsGen9In9_2", 0x3E92, {9, 2}, 9},
    {"RaptorLakeIsAssumedGen8In9_1", 0xA780, {9, 1}, 8},
    {"RaptorLakeIsUnknownIn9_2", 0xA780, {9, 2}, -1},
    {"RaptorLakeIsGen12From10_0", 0xA780, {10, 0}, 12},
    {"AlderLakeIsAssumedGen8In7_2", 0x4680, {7, 2}, 8},
    {"TigerLakeIsGen12In9_2", 0x9A49, {9, 2}, 12},
    {"ElkhartLakeIsGen11In9_2", 0x4571, {9, 2}, 11},
    {"AnUnlistedFamilyIsUnknownBefore9_2", 0x0042, {8, 2}, -1},
    {"BroxtonIsGen8Before10_0", 0x5A84, {9, 2}, 8},
    {"GeminiLake5A85IsUnknownIn9_2", 0x5A85, {9, 2}, -1},
    {"GeminiLake5A85IsGen9From10_0", 0x5A85, {10, 0}, 9},
    {"Bits11To0Match9A84AsBroxtonIn9_2", 0x9A84, {9, 2}, 8},
    {"MeteorLakeIsUnknownIn11_1", 0x7D55, {11, 1}, -1},
    {"MeteorLakeIsGen12In11_2", 0x7D55, {11, 2}, 12},
    {"LunarLakeIsUnknownIn11_2", 0x64A0, {11, 2}, -1},
};

class Generations : public testing::TestWithParam<GenerationCase> {};

TEST_P(Generations, AsThatReleasesTableGivesThem) {
  const GenerationCase &One = GetParam();
  EXPECT_EQ(
      qemurules::Generation(One.DeviceId, Rules(One.Version.Major, One.Version.Minor)).value_or(-1),
      One.Generation);
}

INSTANTIATE_TEST_SUITE_P(Tables, Generations, testing::ValuesIn(kGenerations),
                         [](const auto &Info) { return std::string(Info.param.Name); });

struct PlayCase {
  const char *Name;
  Release Version;
  qemurules::Assignment Igd;
  bool Legacy;
  bool OpRegion;
  bool StolenPublished;
  int64_t StolenBytes; // -1: not known
  uint32_t Bdsm;       // 0: none emulated
};

void PrintTo(const PlayCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

constexpr int64_t kMiB = int64_t{1} << 20;

qemurules::Assignment Igd(uint16_t Device, std::optional<uint16_t> Ggc, bool Pc,
                          std::optional<unsigned> Gms = std::nullopt, uint32_t Class = 0x030000) {
  qemurules::Assignment One;
  One.DeviceId = Device;
  One.ClassCode = Class;
  One.Ggc = Ggc;
  One.PcMachine = Pc;
  One.OpRegionOption = true;
  One.IgdGms = Gms;
  return One;
}

const PlayCase kPlays[] = {
    // 6.2 to 9.1: GGMS + x-igd-gms x 32 MiB in legacy mode; the host's GMS does not count.
    {"Gen8LegacyOn7_2WithoutGmsGetsTheGttOnly",
     {7, 2},
     Igd(0x1916, 0x0280, true),
     true,
     true,
     true,
     4 * kMiB,
     0x5C},
    {"Gen8LegacyOn7_2WithGms",
     {7, 2},
     Igd(0x1916, 0x0280, true, 2),
     true,
     true,
     true,
     68 * kMiB,
     0x5C},
    {"GmsAbove0x10IsIgnoredBefore9_2",
     {8, 2},
     Igd(0x1916, 0x0280, true, 0x11),
     true,
     true,
     true,
     4 * kMiB,
     0x5C},
    {"Gen6GttIsBits9To8InMiB",
     {7, 2},
     Igd(0x0126, 0x0210, true, 1),
     true,
     true,
     true,
     34 * kMiB,
     0x5C},
    {"UptModeBefore10_0PublishesNoStolenSize",
     {8, 2},
     Igd(0x1916, 0x0280, false),
     false,
     true,
     false,
     -1,
     0},
    {"Q35NeverGetsLegacyModeBefore10_0",
     {9, 2},
     Igd(0x3E92, 0x0200, false),
     false,
     true,
     false,
     -1,
     0},
    // 9.2: GGMS + the host's GMS, legacy mode only (0xF1: 8 MiB, and a 2 MiB GTT).
    {"Gen9On9_2In4MiBUnits", {9, 2}, Igd(0x3E92, 0xF140, true), true, true, true, 10 * kMiB, 0x5C},
    {"Gen8On9_2GmsAbove0x10CountsNothing",
     {9, 2},
     Igd(0x1616, 0x1140, true),
     true,
     true,
     true,
     2 * kMiB,
     0x5C},
    {"Gen12On9_2LegacyTakes0xC0",
     {9, 2},
     Igd(0x9A49, 0x0200, true),
     true,
     true,
     true,
     65 * kMiB,
     0xC0},
    // 10.0 on: the data stolen memory only, in any mode, for a known generation.
    {"Gen12UptOn10_0", {10, 0}, Igd(0x4680, 0x0200, false), false, true, true, 64 * kMiB, 0xC0},
    {"Gen7On10_0IsBits7To3",
     {10, 0},
     Igd(0x0412, 0x0028, false),
     false,
     true,
     true,
     160 * kMiB,
     0x5C},
    {"Gen12On10_0TakesLegacyModeOnPc",
     {10, 0},
     Igd(0x4680, 0x0200, true),
     true,
     true,
     true,
     64 * kMiB,
     0xC0},
    {"Gms0x41IsReportedAndIgnoredIn10_0",
     {10, 0},
     Igd(0x4680, 0x0200, false, 0x41),
     false,
     true,
     true,
     64 * kMiB,
     0xC0},
    {"GmsF0ForGen9From10_1",
     {10, 1},
     Igd(0x3E92, 0x0200, false, 0xF0),
     false,
     true,
     true,
     4 * kMiB,
     0x5C},
    {"UnknownDeviceOn10_0GetsNothing",
     {10, 0},
     Igd(0x64A0, 0x0200, false),
     false,
     false,
     false,
     -1,
     0},
    {"UnknownDeviceOn10_1GetsTheOpRegionAndZero",
     {10, 1},
     Igd(0x64A0, 0x0200, false),
     false,
     true,
     true,
     0,
     0},
    {"Gen12OnPcIsNoLegacyFrom10_1",
     {10, 1},
     Igd(0x4680, 0x0200, true),
     false,
     true,
     true,
     64 * kMiB,
     0xC0},
    {"VgaOffIsNoLegacyFrom10_1",
     {10, 1},
     Igd(0x3E92, 0x0202, true),
     false,
     true,
     true,
     64 * kMiB,
     0x5C},
    {"GgcUnknownIsNoLegacyFrom10_1",
     {10, 1},
     Igd(0x3E92, std::nullopt, true),
     false,
     true,
     true,
     -1,
     0x5C},
    {"OtherDisplayClassIsNoIgdIn10_1",
     {10, 1},
     Igd(0x4680, 0x0200, false, {}, 0x038000),
     false,
     false,
     false,
     -1,
     0},
    {"OtherDisplayClassFrom10_2",
     {10, 2},
     Igd(0x4680, 0x0200, false, {}, 0x038000),
     false,
     true,
     true,
     64 * kMiB,
     0xC0},
};

class Plays : public testing::TestWithParam<PlayCase> {};

TEST_P(Plays, WhatTheReleasePublishesAndEmulates) {
  const PlayCase &One = GetParam();
  const qemurules::Plays Played =
      qemurules::Play(One.Igd, Rules(One.Version.Major, One.Version.Minor));
  EXPECT_EQ(Played.Legacy, One.Legacy);
  EXPECT_EQ(Played.OpRegionPublished, One.OpRegion);
  EXPECT_EQ(Played.StolenPublished, One.StolenPublished);
  EXPECT_EQ(Played.Stolen.Bytes ? static_cast<int64_t>(*Played.Stolen.Bytes) : -1, One.StolenBytes);
  EXPECT_EQ(Played.Bdsm.value_or(0), One.Bdsm);
}

INSTANTIATE_TEST_SUITE_P(Releases, Plays, testing::ValuesIn(kPlays),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Every release from 6.2 to 11.2 stands in the table once, oldest first; releases between
// those known read as the one before, later ones as the newest, earlier ones not at all.
TEST(ReleaseTable, KnowsEachReleaseOnceInOrder) {
  const auto All = qemurules::Releases();
  ASSERT_FALSE(All.empty());
  for (size_t At = 1; At < All.size(); At++) {
    EXPECT_LT(All[At - 1].Version, All[At].Version) << All[At].Version.Text();
  }
  EXPECT_EQ(All.front().Version, (Release{6, 2}));
  EXPECT_EQ(All.back().Version, (Release{11, 2}));
  EXPECT_EQ(qemurules::RulesFor({6, 1}), nullptr);
  EXPECT_EQ(qemurules::RulesFor({12, 1})->Version, (Release{11, 2}));
  EXPECT_EQ(qemurules::StandingName(qemurules::RulesFor({8, 1})->Known), std::string("inferred"));
  EXPECT_EQ(qemurules::StandingName(qemurules::RulesFor({11, 2})->Known),
            std::string("unreleased"));
  EXPECT_EQ(qemurules::StandingName(qemurules::RulesFor({10, 0})->Known), std::string("confirmed"));
}

} // namespace
