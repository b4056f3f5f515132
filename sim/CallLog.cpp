// SPDX-License-Identifier: BSD-2-Clause
#include "sim/CallLog.h"

#include <utility>

namespace sim {

// Completes the entry that Begin opened, then runs the actions waiting for this call number before
// handing Status back. An action therefore sees a finished call, while the caller has not yet
// resumed.
EFI_STATUS CallLog::Scope::Finish(EFI_STATUS Status, std::vector<UINT64> Outputs) {
  Call &Entry = Log_.Calls_[Index_];
  Entry.Status = Status;
  Entry.Outputs = std::move(Outputs);
  Entry.Finished = true;
  auto Waiting = Log_.Actions_.find(std::pair(Entry.Service, Nth_));
  if (Waiting != Log_.Actions_.end()) {
    // Taken out, and the call copied, first: an action may make calls of its own, which the
    // log records too.
    std::vector<Action> Due = std::move(Waiting->second);
    Log_.Actions_.erase(Waiting);
    const Call Done = Entry;
    for (const Action &Do : Due) {
      Do(Done);
    }
  }
  return Status;
}

// Numbers the call within its service, from 1, and appends it at once, so nested calls stand in
// the log in the order they began.
CallLog::Scope CallLog::Begin(std::string Service, std::vector<UINT64> Arguments) {
  unsigned Nth = ++Counts_[Service];
  std::optional<EFI_STATUS> Injected;
  // Must come before Service is moved into the entry below.
  auto [First, Last] = Rules_.equal_range(Service);
  for (auto It = First; It != Last; ++It) {
    const Rule &Candidate = It->second;
    // There is no break, so the last matching rule visited decides. With Nth 2, a FailNth rule
    // matches call 2 alone; a FailFrom rule matches 2, 3 and onwards.
    if (Nth == Candidate.Nth || (Candidate.AndAfter && Nth > Candidate.Nth)) {
      Injected = Candidate.Status;
    }
  }
  Call Entry;
  Entry.Service = std::move(Service);
  Entry.Arguments = std::move(Arguments);
  Entry.Injected = Injected.has_value();
  Calls_.push_back(std::move(Entry));
  return Scope(*this, Calls_.size() - 1, Nth, Injected);
}

void CallLog::FailNth(const std::string &Service, unsigned Nth, EFI_STATUS Status) {
  Rules_.emplace(Service, Rule{Nth, false, Status});
}

void CallLog::FailFrom(const std::string &Service, unsigned Nth, EFI_STATUS Status) {
  Rules_.emplace(Service, Rule{Nth, true, Status});
}

// Nth counts from the log's first call, not from this registration, so an action for a call
// already finished does not run. Actions for the same call run in the order added.
void CallLog::AfterNth(const std::string &Service, unsigned Nth, Action Do) {
  Actions_[std::pair(Service, Nth)].push_back(std::move(Do));
}

std::vector<CallLog::Call> CallLog::Of(std::string_view Service) const {
  std::vector<Call> Result;
  for (const Call &Entry : Calls_) {
    if (Entry.Service == Service) {
      Result.push_back(Entry);
    }
  }
  return Result;
}

// Includes calls begun but not finished.
unsigned CallLog::CountOf(std::string_view Service) const {
  auto Found = Counts_.find(Service);
  return Found == Counts_.end() ? 0 : Found->second;
}

// An empty prefix matches every call.
std::vector<std::string> CallLog::Sequence(std::string_view Prefix) const {
  std::vector<std::string> Result;
  for (const Call &Entry : Calls_) {
    if (Entry.Service.starts_with(Prefix)) {
      Result.push_back(Entry.Service);
    }
  }
  return Result;
}

} // namespace sim
