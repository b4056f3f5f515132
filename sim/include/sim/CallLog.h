// SPDX-License-Identifier: BSD-2-Clause
// One ordered log of every firmware service and protocol member the drivers call, and the
// failure injection that goes with it: the Nth call of a service, counted from the start of the
// machine, returns a chosen status instead of doing its work. A test may also have something
// happen on the machine at the moment a call returns: a hypervisor or device writing guest
// memory between two steps of a driver.
#pragma once

#include "Uefi/Types.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class CallLog {
public:
  struct Call {
    std::string Service;
    std::vector<UINT64> Arguments;
    EFI_STATUS Status = 0;
    bool Injected = false;
    bool Finished = false;
    // Values the service handed back through its output parameters.
    std::vector<UINT64> Outputs;
  };

  // One call in progress. Begin logs it before the service runs, so that calls it makes in turn
  // (a notification run by SignalEvent, say) follow it in the log.
  class Scope {
  public:
    Scope(CallLog &Log, size_t Index, unsigned Nth, std::optional<EFI_STATUS> Injected)
        : Log_(Log), Index_(Index), Nth_(Nth), Injected_(Injected) {}
    // The status to return instead of doing the work, when this call is to fail.
    std::optional<EFI_STATUS> Injected() const { return Injected_; }
    EFI_STATUS Finish(EFI_STATUS Status, std::vector<UINT64> Outputs = {});

  private:
    CallLog &Log_;
    size_t Index_;
    unsigned Nth_;
    std::optional<EFI_STATUS> Injected_;
  };

  Scope Begin(std::string Service, std::vector<UINT64> Arguments);

  // The Nth call (1-based, counted over the machine's life) of Service returns Status.
  void FailNth(const std::string &Service, unsigned Nth, EFI_STATUS Status);
  // Every call of Service from the Nth on returns Status.
  void FailFrom(const std::string &Service, unsigned Nth, EFI_STATUS Status);
  // Action runs once, when the Nth call of Service has done its work (or failed) and before
  // the caller sees its result; it is given the logged call, outputs included.
  using Action = std::function<void(const Call &)>;
  void AfterNth(const std::string &Service, unsigned Nth, Action Do);

  const std::vector<Call> &All() const { return Calls_; }
  std::vector<Call> Of(std::string_view Service) const;
  unsigned CountOf(std::string_view Service) const;
  // The services called, in order, optionally only those whose name starts with Prefix.
  std::vector<std::string> Sequence(std::string_view Prefix = {}) const;

private:
  struct Rule {
    unsigned Nth;
    bool AndAfter;
    EFI_STATUS Status;
  };

  std::vector<Call> Calls_;
  std::map<std::string, unsigned, std::less<>> Counts_;
  std::multimap<std::string, Rule, std::less<>> Rules_;
  // By service and the ordinal of the call they wait for.
  std::map<std::pair<std::string, unsigned>, std::vector<Action>, std::less<>> Actions_;
};

} // namespace sim
