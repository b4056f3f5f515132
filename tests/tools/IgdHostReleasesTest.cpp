// SPDX-License-Identifier: BSD-2-Clause
// igd-host check --json for the QEMU releases users run, on made-up hosts: a generation 9 IGD
// (3e92) and a generation 12 one (4680), both bound to vfio-pci with GGC 0x0200 (64 MiB of
// data stolen memory, a 1 MiB GTT field of 0), and Meteor Lake around the release that first
// knows it. Each row gives what QEMU's own rules for that release make of it: the verdict, the
// stolen size QEMU publishes, the register it emulates, legacy mode and the QEMU line; and the
// dry run that check prescribes agrees.
#include "HostFixtures.h"
#include "IgdHostRun.h"
#include "PrescribedDryRun.h"
#include "ScratchDirectory.h"
#include "fixtures/OpRegionBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace {

const std::string kDevice = "-device vfio-pci,host=0000:00:02.0,addr=02.0,";
const std::string kUpt = "-machine q35 -nodefaults " + kDevice + "romfile=igd.rom";
const std::string kUptAsking =
    "-machine q35 -nodefaults " + kDevice + "x-igd-opregion=on,romfile=igd.rom";
const std::string kLegacy = "-machine pc -nodefaults " + kDevice + "romfile=igd.rom";
const std::string kLegacyAsking =
    "-machine pc -nodefaults " + kDevice + "x-igd-opregion=on,romfile=igd.rom";
// Before 9.2 QEMU clears GMS unless x-igd-gms is given: 2 x 32 MiB as the host's GGC gives.
const std::string kLegacyGms =
    "-machine pc -nodefaults " + kDevice + "x-igd-opregion=on,x-igd-gms=2,romfile=igd.rom";
const std::string kSize64 = "67108864"; // the data stolen memory alone
const std::string kSize65 = "68157440"; // and the GTT's 1 MiB
const std::string kFirst10_0 = "\"QEMU 10.0 is the first release that serves it: Debian 12's "
                               "bookworm-backports (10.0), Proxmox VE 9 (10.0), Ubuntu 25.10 "
                               "(10.1) and later\"";

struct ReleaseCase {
  const char *Name;
  uint16_t Device;
  const char *Version;
  const char *Verdict;
  std::string QemuArgs;
  std::map<std::string, std::string> Fields; // member: its value, written compactly
};

void PrintTo(const ReleaseCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

// GGC 0x0200's GMS, 2, counted as the data stolen memory, without a GTT share.
std::map<std::string, std::string> Upt(const std::string &Stolen, const std::string &Bdsm,
                                       const std::string &Known) {
  const bool Known2 = Stolen != "null";
  return {{"stolen_size", Stolen},
          {"stolen_gtt_size", "null"},
          {"stolen_gms", Known2 ? "2" : "null"},
          {"x_igd_gms", "null"},
          {"bdsm_register", Bdsm},
          {"legacy_mode", "false"},
          {"mode", "\"upt\""},
          {"qemu_rules_known", "\"" + Known + "\""}};
}

std::map<std::string, std::string> NotServed(const std::string &Known,
                                             const std::string &First = kFirst10_0) {
  std::map<std::string, std::string> Fields = Upt("null", "null", Known);
  Fields["stolen_size_published"] = "false";
  Fields["first_serving_release"] = First;
  return Fields;
}

// Before 10.0 the size counts the GTT's 1 MiB too; before 9.2 its GMS is x-igd-gms's.
std::map<std::string, std::string> Legacy(const std::string &Stolen, const std::string &Known,
                                          const std::string &Note = "null") {
  const bool Gtt = Stolen == kSize65;
  return {{"stolen_size", Stolen},       {"stolen_gtt_size", Gtt ? "1048576" : "null"},
          {"stolen_gms", "2"},           {"x_igd_gms", Note == "null" ? "null" : "2"},
          {"bdsm_register", "\"0x5c\""}, {"legacy_mode", "true"},
          {"mode", "\"legacy\""},        {"qemu_rules_known", "\"" + Known + "\""},
          {"lines_note", Note}};
}

std::map<std::string, std::string> With(std::map<std::string, std::string> Fields,
                                        const std::string &Name, const std::string &Value) {
  Fields[Name] = Value;
  return Fields;
}

std::string GmsNote(const std::string &Version) {
  return "\"x-igd-gms=2: QEMU " + Version +
         " clears the graphics memory size (GMS) that the GOP driver reads and counts only the "
         "GTT's stolen memory unless x-igd-gms sets it; 2 x 32 MiB covers what the host's GGC "
         "gives the IGD\"";
}

const ReleaseCase kCases[] = {
    {"Gen12On7_2", 0x4680, "7.2", "not-served", kUptAsking, NotServed("confirmed")},
    {"Gen12On8_2", 0x4680, "8.2", "not-served", kUptAsking, NotServed("confirmed")},
    {"Gen12On9_1", 0x4680, "9.1", "not-served", kUptAsking,
     With(NotServed("inferred"), "qemu_note",
          "\"QEMU 9.1's rules are inferred from the history of QEMU's IGD code between 8.2 and "
          "9.2, read from their releases\"")},
    {"Gen12On9_2", 0x4680, "9.2", "not-served", kUptAsking, NotServed("confirmed")},
    {"Gen12On10_0", 0x4680, "10.0", "ready", kUptAsking, Upt(kSize64, "\"0xc0\"", "confirmed")},
    {"Gen12On10_1", 0x4680, "10.1", "ready", kUpt, Upt(kSize64, "\"0xc0\"", "confirmed")},
    {"Gen12On10_2", 0x4680, "10.2", "ready", kUpt, Upt(kSize64, "\"0xc0\"", "confirmed")},
    {"Gen12On11_1", 0x4680, "11.1", "ready", kUpt, Upt(kSize64, "\"0xc0\"", "confirmed")},
    {"Gen12On11_2", 0x4680, "11.2", "ready", kUpt, Upt(kSize64, "\"0xc0\"", "unreleased")},
    {"Gen9On7_2", 0x3E92, "7.2", "ready", kLegacyGms, Legacy(kSize65, "confirmed", GmsNote("7.2"))},
    {"Gen9On8_2", 0x3E92, "8.2", "ready", kLegacyGms, Legacy(kSize65, "confirmed", GmsNote("8.2"))},
    {"Gen9On9_1", 0x3E92, "9.1", "ready", kLegacyGms, Legacy(kSize65, "inferred", GmsNote("9.1"))},
    {"Gen9On9_2", 0x3E92, "9.2", "ready", kLegacyAsking, Legacy(kSize65, "confirmed")},
    {"Gen9On10_0", 0x3E92, "10.0", "ready", kLegacyAsking, Legacy(kSize64, "confirmed")},
    {"Gen9On10_1", 0x3E92, "10.1", "ready", kLegacy, Legacy(kSize64, "confirmed")},
    {"Gen9On10_2", 0x3E92, "10.2", "ready", kLegacy, Legacy(kSize64, "confirmed")},
    {"Gen9On11_1", 0x3E92, "11.1", "ready", kLegacy, Legacy(kSize64, "confirmed")},
    {"Gen9On11_2", 0x3E92, "11.2", "ready", kLegacy, Legacy(kSize64, "unreleased")},
    {"MeteorLakeOn11_1", 0x7D55, "11.1", "not-served", kUpt,
     NotServed("confirmed", "\"QEMU 11.2 is the first release that serves it (not released yet; "
                            "its rules are inferred from the pulls merged for it, unconfirmed)\"")},
    {"MeteorLakeOn11_2", 0x7D55, "11.2", "ready", kUpt, Upt(kSize64, "\"0xc0\"", "unreleased")},
};

class IgdHostRelease : public ScratchDirectoryTest,
                       public testing::WithParamInterface<ReleaseCase> {};

TEST_P(IgdHostRelease, ServesAsThatReleasesRulesSay) {
  const ReleaseCase &One = GetParam();
  const std::string Root = Path("root");
  fixtures::MakeHostTree(Root, hosts::Igd(One.Device, "vfio-pci"));
  const std::vector<std::string> Qemu = {"--qemu-version", One.Version};
  const ToolRun Json = IgdHost({"check", "--json", "--root", Root, Qemu[0], Qemu[1]});
  const nlohmann::json Record = nlohmann::json::parse(Json.Out, nullptr, false);
  ASSERT_TRUE(Record.is_object()) << Json.Out;
  EXPECT_EQ(Record.value("verdict", ""), One.Verdict) << Record.value("verdict_text", "");
  EXPECT_EQ(Json.ExitStatus, std::string(One.Verdict) == "ready" ? 0 : 1);
  EXPECT_EQ(Record.value("qemu_args", ""), One.QemuArgs);
  for (const auto &[Name, Value] : One.Fields) {
    ASSERT_TRUE(Record.contains(Name)) << Name;
    EXPECT_EQ(Record.at(Name).dump(), Value) << Name;
  }
  ExpectPrescribedDryRunAgrees(Root, Qemu, Write("opregion.bin", fixtures::MakeMailboxOpRegion()));
}

INSTANTIATE_TEST_SUITE_P(Releases, IgdHostRelease, testing::ValuesIn(kCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
