// SPDX-License-Identifier: BSD-2-Clause
#include "Judge.h"

#include "Pages.h"

#include <sstream>

namespace sweep {
namespace {

// Compares the outcome of one run with what was expected and returns the differences as sentences,
// an empty list meaning none. Judge passes one Verdict through the checks in turn, and a failed
// check does not stop later ones. The page check works by reconstruction: AccountedPages builds
// the map of pages that may remain from the register writes, the calls and the phase results, and
// JudgePages compares it with the real map in both directions. Page maps are keyed by page number,
// not by address.
constexpr UINT64 kVbtCopySize = 0x1800; // the mailbox's capacity, which every copy takes
// The size GetVbtData must report, smaller than the 0x1800 bytes allocated for the copy.
constexpr UINT32 kVbtSize = 0x1000;
// The serial lines are searched for verbatim, line ending included, so a change to the driver's
// wording has to be repeated here.
constexpr char kVbtLine[] = "brivok Vantrel GetVbtData: VBT Version 229 size 0x1000\r\n";
constexpr char kAllocationFailedLine[] =
    "brivok Vantrel GetVbtData: AllocatePages failed for VBT size 0x1800 status 7\r\n";

using PageMap = std::map<UINT64, EFI_MEMORY_TYPE>;

// Meant for integers wider than a byte: a character type would be streamed as a character, not as
// a number.
template <typename T>
std::string Hex(T Value) {
  std::ostringstream Text;
  Text << "0x" << std::hex << Value;
  return Text.str();
}

std::string StatusText(const std::optional<EFI_STATUS> &Status) {
  return Status ? Hex(*Status) : std::string("none");
}

size_t Count(const std::string &Text, const std::string &Part) {
  size_t Found = 0;
  // The search resumes one character after a hit, so overlapping hits count too: \"aa\" occurs
  // twice in \"aaa\".
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    Found++;
  }
  return Found;
}

// Collects problems instead of stopping at the first. It keeps a reference to the run, which must
// outlive it, and Take moves the list out, so it belongs at the end.
class Verdict {
public:
  explicit Verdict(const Outcome &Run) : Run_(Run) {}

  void Expect(bool Holds, const std::string &What) {
    if (!Holds) {
      Problems_.push_back(What);
    }
  }
  // Both values must have the same type, hence the size_t{1} at the callers. The message is built
  // before the comparison, even when that holds.
  template <typename T>
  void ExpectEqual(const T &Actual, const T &Wanted, const std::string &What) {
    Expect(Actual == Wanted, What);
  }

  const Outcome &Run() const { return Run_; }
  std::vector<std::string> Take() { return std::move(Problems_); }

private:
  const Outcome &Run_;
  std::vector<std::string> Problems_;
};

void JudgeMachine(Verdict &V, const Expected &What) {
  const Outcome &Run = V.Run();
  for (const std::string &Fault : Run.Faults) {
    V.Expect(false, "machine fault: " + Fault);
  }
  for (const std::string &Error : Run.ContentErrors) {
    V.Expect(false, Error);
  }
  // This looks at successful calls as well, so a step without a rule shows up before its failure
  // is tried.
  for (const CallSite &Call : ClassifyCalls(Run)) {
    V.Expect(RuleOf(Call.Which) != nullptr,
             "call " + std::to_string(Call.Call) + " (" + Run.Calls[Call.Call].Service + ", " +
                 SiteName(Call.Which) + ") has no rule: the sweep cannot judge its failure");
  }
  bool Asserted = Run.Serial.find("ASSERT") != std::string::npos;
  if (What.Halt == Expected::kNoHalt) {
    V.Expect(Run.HaltReason.empty(), "halted: " + Run.HaltReason);
    V.Expect(!Asserted, "an assertion fired");
    // The checks below apply only to a run that is meant to halt.
    return;
  }
  V.ExpectEqual(Run.HaltedPhase(), What.HaltPhase,
                "halted in phase " + std::to_string(Run.HaltedPhase()) + " instead of " +
                    std::to_string(What.HaltPhase) + " (" + Run.HaltReason + ")");
  if (What.Halt == Expected::kAssert) {
    // Both texts must appear, the status line and the line naming the module, since either alone
    // could come from a different assertion.
    V.Expect(Run.Serial.find("ASSERT_EFI_ERROR (Status = Device Error)\r\n") != std::string::npos &&
                 Run.Serial.find("ASSERT [Vantrel] ") != std::string::npos,
             "no status assertion on the serial port");
  } else {
    V.Expect(!Asserted, "an assertion fired where DeadStop halts");
  }
}

void JudgeEntries(Verdict &V, const Expected &What) {
  for (const PhaseResult &Phase : V.Run().Phases) {
    if (Phase.What == PhaseResult::kQuorvelEntry) {
      // Both sides are optional, and an empty one equals only another empty one. An entry expected
      // to return nothing therefore fails the check if it returned a status.
      V.ExpectEqual(Phase.Status, What.QuorvelStatus,
                    "Quorvel's entry returned " + StatusText(Phase.Status) + " instead of " +
                        StatusText(What.QuorvelStatus));
    }
    if (Phase.What == PhaseResult::kVantrelEntry) {
      V.ExpectEqual(Phase.Status, What.VantrelStatus,
                    "Vantrel's entry returned " + StatusText(Phase.Status) + " instead of " +
                        StatusText(What.VantrelStatus));
    }
  }
  V.ExpectEqual(V.Run().VantrelInstalled, What.VantrelInstalled,
                What.VantrelInstalled ? "Vantrel's protocol is missing"
                                      : "Vantrel's protocol is installed");
}

// The address is rounded down to its page: 0x5000 with a count of 2 checks pages 5 and 6. Each
// must be present with exactly this type, and a count of 0 holds trivially.
bool RangeIs(const PageMap &Pages, UINT64 Address, UINT64 Count, EFI_MEMORY_TYPE Type) {
  for (UINT64 Page = 0; Page < Count; Page++) {
    auto Found = Pages.find(Address / EFI_PAGE_SIZE + Page);
    if (Found == Pages.end() || Found->second != Type) {
      return false;
    }
  }
  return true;
}

void JudgeWrites(Verdict &V, const Expected &What) {
  const Outcome &Run = V.Run();
  for (int Device = 0; Device < kDeviceCount; Device++) {
    size_t Asls = 0;
    size_t Bdsm = 0;
    for (const auto &Write : Run.Devices[Device].Writes) {
      std::string Where = "device " + std::to_string(Device) + " ";
      if (Write.Offset == IGD_ASLS_OFFSET) {
        Asls++;
        // The pages are looked up as they stand at the end of the run, so a copy that was freed
        // after its address was written fails too.
        V.Expect(RangeIs(Run.PagesAfter, Write.Value, BytesToPages(OpRegionFile().size()),
                         EfiACPIMemoryNVS),
                 Where + "ASLS names memory that is not an allocated ACPI NVS copy");
      }
      // The run says which of the two BDSM registers is right for its device. A write to the other
      // is reported below and not counted.
      if (Write.Offset == Run.BdsmRegister) {
        Bdsm++;
        V.Expect(
            RangeIs(Run.PagesAfter, Write.Value, BytesToPages(kBdsmSize), EfiReservedMemoryType),
            Where + "BDSM names memory that is not allocated reserved memory");
      } else if (Write.Offset == IGD_BDSM_OFFSET || Write.Offset == IGD_BDSM64_OFFSET) {
        V.Expect(false, Where + "BDSM written at " + Hex(Write.Offset) + ", not at " +
                            Hex(Run.BdsmRegister));
      }
    }
    // The count must match exactly, so a second write is as wrong as a missing one.
    V.ExpectEqual(Asls, What.Asls[Device] ? size_t{1} : size_t{0},
                  "device " + std::to_string(Device) + " has " + std::to_string(Asls) +
                      " ASLS writes");
    V.ExpectEqual(Bdsm, What.Bdsm[Device] ? size_t{1} : size_t{0},
                  "device " + std::to_string(Device) + " has " + std::to_string(Bdsm) +
                      " BDSM writes");
  }
}

// The order of the cases matters: without the protocol there is no call and so no status, and
// without an ASLS write the call is refused before it could allocate, even in the phase marked for
// the allocation failure.
std::optional<EFI_STATUS> ExpectedVbtStatus(const Expected &What, size_t Phase) {
  if (!What.VantrelInstalled) {
    return std::nullopt;
  }
  if (!What.Asls[kIgd]) {
    return EFI_UNSUPPORTED;
  }
  if (What.AllocationFailurePhase == Phase) {
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

// The end of the phase is exclusive. A free that failed counts as well, because the attempt is
// what matters.
bool FreesAnything(const Outcome &Run, const PhaseResult &Phase) {
  for (size_t Call = Phase.FirstCall; Call < Phase.EndCall; Call++) {
    if (Run.Calls[Call].Service == "FreePages") {
      return true;
    }
  }
  return false;
}

void JudgeGetVbtData(Verdict &V, const Expected &What) {
  const Outcome &Run = V.Run();
  size_t Successes = 0;
  bool AfterFailedAllocation = false;
  for (size_t Index = 0; Index < Run.Phases.size(); Index++) {
    const PhaseResult &Phase = Run.Phases[Index];
    if (Phase.What != PhaseResult::kGetVbtData || !Phase.Ran) {
      continue;
    }
    std::optional<EFI_STATUS> Wanted = ExpectedVbtStatus(What, Index);
    V.ExpectEqual(Phase.Status, Wanted,
                  Phase.Name + " returned " + StatusText(Phase.Status) + " instead of " +
                      StatusText(Wanted));
    if (Phase.Status == EFI_SUCCESS) {
      Successes++;
      V.Expect(Phase.VbtCopyAllocated && Phase.VbtSize == kVbtSize,
               Phase.Name + " handed out no allocated copy of the VBT");
    } else {
      // On failure both outputs must still be zero.
      V.Expect(Phase.VbtAddress == 0 && Phase.VbtSize == 0,
               Phase.Name + " wrote its outputs on failure");
    }
    // The flag speaks of the preceding GetVbtData call, so it is tested before line-up with this
    // call's status. By then no earlier copy is held, and a free would release pages for a second
    // time.
    if (AfterFailedAllocation) {
      V.Expect(!FreesAnything(Run, Phase), Phase.Name + " freed pages after a failed allocation");
    }
    AfterFailedAllocation = Phase.Status == EFI_OUT_OF_RESOURCES;
  }
  V.ExpectEqual(Count(Run.Serial, kVbtLine), Successes, "the success lines do not match");
  // The planned phase may not have been reached if the boot halted earlier, and then no line is
  // due. The optional is tested first because it must hold a value to be used as an index.
  bool AllocationFailed =
      What.AllocationFailurePhase && Run.Phases[*What.AllocationFailurePhase].Ran;
  V.ExpectEqual(Count(Run.Serial, kAllocationFailedLine), AllocationFailed ? size_t{1} : size_t{0},
                "the allocation failure line does not match");
}

// Quorvel reports each failed service it examines in one line, and no other failure.
void JudgeQuorvelLines(Verdict &V, const Expected &What) {
  size_t Failures = 0;
  std::istringstream Lines(V.Run().Serial);
  for (std::string Line; std::getline(Lines, Line);) {
    // getline leaves the carriage return on the line, which neither test minds.
    if (Line.starts_with("brivok Quorvel ") && Line.find(" failed ") != std::string::npos) {
      Failures++;
    }
  }
  V.ExpectEqual(Failures, What.QuorvelFailureLines,
                "Quorvel reported " + std::to_string(Failures) + " failures instead of " +
                    std::to_string(What.QuorvelFailureLines));
}

void JudgeResources(Verdict &V, const Expected &What, std::optional<size_t> FailedCall) {
  const Outcome &Run = V.Run();
  V.ExpectEqual(Run.OpenEvents, What.OpenEvents,
                std::to_string(Run.OpenEvents) + " events left open");
  V.ExpectEqual(Run.LiveRegistrations, What.LiveRegistrations,
                std::to_string(Run.LiveRegistrations) + " notify registrations left");
  V.ExpectEqual(Run.LiveIoMmuBuffers, What.IoMmuBuffers,
                std::to_string(Run.LiveIoMmuBuffers) + " IOMMU buffers left");
  V.ExpectEqual(Run.LiveIoMmuMappings, What.IoMmuMappings,
                std::to_string(Run.LiveIoMmuMappings) + " IOMMU mappings left");
  for (size_t Index = 0; Index < Run.Calls.size(); Index++) {
    const sim::CallLog::Call &Call = Run.Calls[Index];
    // An injected failure is planned. Another failed FreePages means the driver passed a range it
    // did not own.
    V.Expect(Call.Service != "FreePages" || Call.Injected || !EfiError(Call.Status),
             "call " + std::to_string(Index) + " frees pages that were not allocated");
  }
  if (What.RunEndsAtFailure && FailedCall) {
    size_t Phase = ClassifyCalls(Run).at(*FailedCall).Phase;
    V.ExpectEqual(Run.Phases[Phase].EndCall, *FailedCall + 1,
                  "the handler went on after LocateProtocol failed");
  }
}

// --- Page accounting -----------------------------------------------------------------------

void Add(PageMap &Pages, UINT64 Address, UINT64 Count, EFI_MEMORY_TYPE Type) {
  for (UINT64 Page = 0; Page < Count; Page++) {
    // A page already in the map takes the new type, so the order in which ranges are added
    // matters.
    Pages[Address / EFI_PAGE_SIZE + Page] = Type;
  }
}

// The type of the allocation a range was taken from: the last AllocatePages that covers it.
EFI_MEMORY_TYPE TypeOfAllocation(const Outcome &Run, size_t Before, UINT64 Address) {
  // Counts down from the call before Before to call 0. The test comes ahead of the decrement, so
  // the unsigned index does not wrap inside the loop.
  for (size_t Index = Before; Index-- > 0;) {
    const sim::CallLog::Call &Call = Run.Calls[Index];
    if (Call.Service == "AllocatePages" && !EfiError(Call.Status) && !Call.Outputs.empty() &&
        Address >= Call.Outputs[0] &&
        Address - Call.Outputs[0] < Call.Arguments[2] * EFI_PAGE_SIZE) {
      return static_cast<EFI_MEMORY_TYPE>(Call.Arguments[1]);
    }
  }
  // An end marker rather than a real type, so a range with no known allocation shows up as a
  // mismatch.
  return EfiMaxMemoryType;
}

// In a halted boot, an OpRegion copy whose fw_cfg read was under way when the machine stopped
// is allocated and named by no register yet.
void AddInterruptedCopy(const Outcome &Run, PageMap &Pages) {
  // Walks back from the halt to the last call that decides the matter. A PCI write or a free after
  // the allocation means that the copy was no longer waiting for its read.
  for (size_t Index = Run.Calls.size(); Index-- > 0;) {
    const sim::CallLog::Call &Call = Run.Calls[Index];
    if (Call.Service == "PciIo.Pci.Write" || Call.Service == "FreePages") {
      return;
    }
    if (Call.Service == "AllocatePages") {
      if (!EfiError(Call.Status) && Call.Arguments[1] == EfiACPIMemoryNVS) {
        Add(Pages, Call.Outputs[0], Call.Arguments[2], EfiACPIMemoryNVS);
      }
      return;
    }
  }
}

// Everything a boot may leave allocated: what was there before, the memory the registers name,
// the VBT copy Vantrel holds, whatever a failed free kept, the IOMMU buffers a DeadStop kept and
// the copy a halt interrupted.
PageMap AccountedPages(const Outcome &Run) {
  PageMap Pages = Run.PagesBefore;
  for (const DeviceResult &Device : Run.Devices) {
    for (const auto &Write : Device.Writes) {
      if (Write.Offset == IGD_ASLS_OFFSET) {
        Add(Pages, Write.Value, BytesToPages(OpRegionFile().size()), EfiACPIMemoryNVS);
      }
      // Either BDSM register is accepted here. Whether it was the right one is for JudgeWrites to
      // say.
      if (Write.Offset == IGD_BDSM_OFFSET || Write.Offset == IGD_BDSM64_OFFSET) {
        Add(Pages, Write.Value, BytesToPages(kBdsmSize), EfiReservedMemoryType);
      }
    }
  }
  // Ends up as the copy from the last successful call. Two successes leave the second address
  // alone, and a success followed by a failed allocation leaves none, as the old copy is gone by
  // then.
  std::optional<EFI_PHYSICAL_ADDRESS> Held;
  for (const PhaseResult &Phase : Run.Phases) {
    if (Phase.What == PhaseResult::kGetVbtData && Phase.Status == EFI_SUCCESS) {
      Held = Phase.VbtAddress;
    }
    if (Phase.What == PhaseResult::kGetVbtData && Phase.Status == EFI_OUT_OF_RESOURCES) {
      Held.reset();
    }
  }
  if (Held) {
    Add(Pages, *Held, BytesToPages(kVbtCopySize), EfiReservedMemoryType);
  }
  for (size_t Index = 0; Index < Run.Calls.size(); Index++) {
    const sim::CallLog::Call &Call = Run.Calls[Index];
    // The driver gave these pages up but the injected failure kept them allocated, so they are
    // added back with the type they were allocated with.
    if (Call.Service == "FreePages" && Call.Injected) {
      Add(Pages, Call.Arguments[0], Call.Arguments[1],
          TypeOfAllocation(Run, Index, Call.Arguments[0]));
    }
  }
  for (const PageRange &Buffer : Run.IoMmuBufferRanges) {
    Add(Pages, Buffer.Start, Buffer.Pages, EfiBootServicesData);
  }
  if (!Run.HaltReason.empty()) {
    AddInterruptedCopy(Run, Pages);
  }
  return Pages;
}

void JudgePages(Verdict &V) {
  const Outcome &Run = V.Run();
  PageMap Wanted = AccountedPages(Run);
  size_t Reported = 0;
  auto Report = [&](UINT64 Page, const std::string &What) {
    // The first four differences get a message each, and the rest are merely counted: six
    // differing pages give four messages and the total.
    if (Reported++ < 4) {
      V.Expect(false, "page " + Hex(Page * EFI_PAGE_SIZE) + " " + What);
    }
  };
  for (const auto &[Page, Type] : Run.PagesAfter) {
    auto Found = Wanted.find(Page);
    if (Found == Wanted.end()) {
      Report(Page, "is left allocated (type " + std::to_string(Type) + ")");
    } else if (Found->second != Type) {
      Report(Page, "has type " + std::to_string(Type) + ", not " + std::to_string(Found->second));
    }
  }
  // The loop above has compared the types of pages in both maps, so this one looks only for pages
  // that are missing.
  for (const auto &[Page, Type] : Wanted) {
    if (Run.PagesAfter.count(Page) == 0) {
      Report(Page, "should be allocated (type " + std::to_string(Type) + ") but is free");
    }
  }
  V.Expect(Reported <= 4, std::to_string(Reported) + " pages differ in all");
}

} // namespace

// The problems come back in the order of the checks. FailedCall is the log index of the call that
// was made to fail, and is empty when there was none.
std::vector<std::string> Judge(const Outcome &Run, const Expected &What,
                               std::optional<size_t> FailedCall) {
  Verdict V(Run);
  JudgeMachine(V, What);
  JudgeEntries(V, What);
  JudgeWrites(V, What);
  JudgeGetVbtData(V, What);
  JudgeQuorvelLines(V, What);
  JudgeResources(V, What, FailedCall);
  JudgePages(V);
  return V.Take();
}

} // namespace sweep
