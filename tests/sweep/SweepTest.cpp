// SPDX-License-Identifier: BSD-2-Clause
// The fault-injection sweep: every firmware service and protocol member call that a clean boot
// of both drivers makes fails in turn, on a fresh machine each time, and the boot is judged
// against what the drivers promise for that call. The clean-up calls that only a failure
// reaches fail in turn too, and every IOMMU map reports too few bytes once. A call the sweep
// cannot name, or names but has no rule for, fails it, so that a new call site cannot go
// untested; a rule that no boot reaches fails it too.
#include "Judge.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace sweep {
namespace {

constexpr Scenario kScenarios[] = {
    {.Name = "plain"},
    {.Name = "fw_cfg DMA", .Dma = true},
    {.Name = "SEV", .Dma = true, .Sev = true},
    {.Name = "SEV, IGD before Quorvel", .Dma = true, .Sev = true, .IgdBeforeQuorvel = true},
    {.Name = "IGD before Quorvel", .IgdBeforeQuorvel = true},
    {.Name = "Vantrel first", .VantrelFirst = true},
    {.Name = "generation 12 IGD", .IgdDeviceId = 0x4680, .BdsmRegister = IGD_BDSM64_OFFSET},
};

// The sweep of one scenario; Reached collects the sites it made fail (or, for calls with no
// status, saw).
class ScenarioSweep {
public:
  ScenarioSweep(const Scenario &What, std::set<Site> &Reached)
      : What_(What), Reached_(Reached), Clean_(RunBoot(What, {})) {
    Report(Judge(Clean_, Expected{}, std::nullopt), "the clean boot");
  }

  void FailEachCall() {
    for (const CallSite &Call : ClassifyCalls(Clean_)) {
      const SiteRule *Rule = RuleOf(Call.Which);
      if (Rule == nullptr || Rule->How != Injected::kStatus) {
        Reached_.insert(Call.Which); // nothing to fail; the clean boot's judging covers it
        continue;
      }
      Injection Failing;
      Failing.Failures.push_back({Clean_.Calls[Call.Call].Service, Call.Nth});
      Expected Wanted;
      ApplyFailure(Clean_, Call, std::nullopt, Wanted);
      Outcome Run = RunBoot(What_, Failing);
      if (Call.Call >= Run.Calls.size() || !Run.Calls[Call.Call].Injected) {
        ADD_FAILURE() << What_.Name << ", " << Describe(Call, Failing)
                      << ": the failure did not reach the call";
      }
      Judged(Run, Wanted, Call, Failing);
      FailCleanups(Run, Failing, Call.Which, Wanted);
    }
  }

  // Each IOMMU map reporting one byte fewer than asked halts; one byte more is accepted.
  void ShortenEachMapping() {
    unsigned Nth = 0;
    for (const CallSite &Call : ClassifyCalls(Clean_)) {
      if (Clean_.Calls[Call.Call].Service != "IoMmu.Map") {
        continue;
      }
      UINTN Asked = Clean_.Calls[Call.Call].Arguments[3];
      Nth++;
      Injection Short;
      Short.ShortMap = Injection::ShortMapping{Nth, Asked - 1};
      Outcome Run = RunBoot(What_, Short);
      CallSite Reported = ClassifyCalls(Run).at(Call.Call);
      const SiteRule *Rule = RuleOf(Reported.Which);
      EXPECT_TRUE(Rule != nullptr && Rule->How == Injected::kShortMap)
          << What_.Name << ", " << Describe(Reported, Short) << ": not named a short mapping";
      Expected Wanted;
      ApplyFailure(Clean_, Reported, std::nullopt, Wanted);
      Judged(Run, Wanted, Reported, Short);
      FailCleanups(Run, Short, Reported.Which, Wanted);

      Injection Longer;
      Longer.ShortMap = Injection::ShortMapping{Nth, Asked + 1};
      Report(Judge(RunBoot(What_, Longer), Expected{}, std::nullopt), Describe(Call, Longer));
    }
    EXPECT_EQ(Nth != 0, What_.Sev) << What_.Name << ": the IOMMU serves exactly an SEV guest";
  }

private:
  // Every clean-up call that Run reaches only because First failed fails as well.
  void FailCleanups(const Outcome &Run, const Injection &Failures, Site First,
                    const Expected &AfterFirst) {
    for (const CallSite &Call : ClassifyCalls(Run)) {
      if (!IsCleanupSite(Call.Which) || Run.Calls[Call.Call].Injected) {
        continue;
      }
      Injection Both = Failures;
      Both.Failures.push_back({Run.Calls[Call.Call].Service, Call.Nth});
      Expected Wanted = AfterFirst;
      ApplyFailure(Clean_, Call, First, Wanted);
      Judged(RunBoot(What_, Both), Wanted, Call, Both);
    }
  }

  void Judged(const Outcome &Run, const Expected &Wanted, const CallSite &Failed,
              const Injection &Failures) {
    Reached_.insert(Failed.Which);
    Report(Judge(Run, Wanted, Failed.Call), Describe(Failed, Failures));
  }

  void Report(const std::vector<std::string> &Problems, const std::string &Name) const {
    if (Problems.empty()) {
      return;
    }
    std::ostringstream Text;
    Text << What_.Name << ", " << Name << ":";
    for (const std::string &Problem : Problems) {
      Text << "\n  " << Problem;
    }
    ADD_FAILURE() << Text.str();
  }

  static std::string Describe(const CallSite &Failed, const Injection &Failures) {
    return std::string("\"") + SiteName(Failed.Which) + "\" (call " + std::to_string(Failed.Call) +
           ", device " + std::to_string(Failed.Device) + "), " + Failures.Describe();
  }

  const Scenario &What_;
  std::set<Site> &Reached_;
  Outcome Clean_;
};

TEST(FaultSweep, EveryFirmwareCallFailingEndsAsDocumented) {
  std::set<Site> Reached;
  for (const Scenario &What : kScenarios) {
    ScenarioSweep Sweep(What, Reached);
    Sweep.FailEachCall();
    Sweep.ShortenEachMapping();
  }
  for (const SiteRule &Rule : AllRules()) {
    EXPECT_TRUE(Reached.count(Rule.Which) != 0)
        << "no boot reaches \"" << SiteName(Rule.Which) << "\"";
  }
}

// The table of platform faults in docs/testing.md is this sweep's table, row for row.
TEST(FaultSweep, TestingNotesTableHoldsEveryRule) {
  std::ifstream Notes(TESTING_NOTES_PATH);
  std::stringstream Text;
  Text << Notes.rdbuf();
  for (const SiteRule &Rule : AllRules()) {
    std::string Row = std::string("| ") + SiteName(Rule.Which) + " | " + Rule.Failure + " | " +
                      Rule.Outcome + " |\n";
    EXPECT_NE(Text.str().find(Row), std::string::npos) << "docs/testing.md lacks the row " << Row;
  }
}

} // namespace
} // namespace sweep
