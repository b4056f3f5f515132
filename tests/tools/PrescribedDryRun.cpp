// SPDX-License-Identifier: BSD-2-Clause
#include "PrescribedDryRun.h"

#include "DryRunRun.h"
#include "IgdHostRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

constexpr const char *kStep = "check it: igd-dryrun ";

// The dry run's options as the step writes them, the OpRegion file put in for opregion.bin.
std::vector<std::string> DryRunArgs(const std::string &Step, const std::string &OpRegion) {
  std::istringstream Words(Step.substr(std::string(kStep).size()));
  std::vector<std::string> Args;
  for (std::string Word; Words >> Word && Word != "opregion.bin";) {
    Args.push_back(Word);
  }
  Args.push_back(OpRegion);
  return Args;
}

} // namespace

void ExpectPrescribedDryRunAgrees(const std::string &Root, const std::vector<std::string> &Qemu,
                                  const std::string &OpRegion) {
  std::vector<std::string> Args = {"check", "--json", "--root", Root};
  Args.insert(Args.end(), Qemu.begin(), Qemu.end());
  const ToolRun Check = IgdHost(Args);
  const nlohmann::json Record = nlohmann::json::parse(Check.Out, nullptr, false);
  ASSERT_TRUE(Record.is_object()) << Check.Out;
  const std::string Word = Record.value("verdict", "");
  std::string Step;
  for (const nlohmann::json &One : Record.at("steps")) {
    Step = One.get<std::string>().rfind(kStep, 0) == 0 ? One.get<std::string>() : Step;
  }
  if (Step.empty()) {
    // No OpRegion that QEMU would publish, or no QEMU rules to play.
    EXPECT_TRUE(Word == "not-served" || Word == "cannot-tell") << Check.Out;
    return;
  }
  const DryRunOutcome Run = DryRun(DryRunArgs(Step, OpRegion));
  const bool Served = Word == "ready" || Word == "not-ready";
  const bool SizeUnknown =
      Record.value("stolen_size_published", false) && Record.at("stolen_size").is_null();
  const bool OpRegionOnly =
      Record.value("verdict_text", "").find("OpRegion only") != std::string::npos;
  const int Expected = Served ? (SizeUnknown ? 3 : 0) : (OpRegionOnly ? 3 : 1);
  EXPECT_EQ(Run.Status, Expected) << Step << "\n"
                                  << Record.value("verdict_text", "") << "\n"
                                  << Run.Output;
}
