// SPDX-License-Identifier: BSD-2-Clause
#include "firmware/Walk.h"

#include "cli/Text.h"

namespace firmware {

std::string Walk::PathText() const {
  if (Path_.empty()) {
    return "top";
  }
  return cli::Joined(Path_, "/");
}

// More findings than anyone reads would be kept otherwise: a damaged volume of millions of tiny
// files has a problem each.
void Walk::Record(std::vector<Finding> &List, uint64_t &Dropped, const std::string &Message) {
  if (List.size() < kMaxFindings) {
    List.push_back({PathText(), Message});
  } else {
    Dropped++;
  }
}

void Walk::Problem(const std::string &Message) {
  Record(Result.Problems, DroppedProblems_, Message);
}

void Walk::Note(const std::string &Message) {
  Record(Result.Notes, DroppedNotes_, Message);
}

void Walk::Finish() {
  if (Revisits_ != 0) {
    Result.Problems.push_back(
        {"top", cli::Counted(Revisits_, "part") + " of the file " +
                    (Revisits_ == 1 ? "is" : "are") +
                    " reached again by other paths (payloads or volumes that overlap): each part "
                    "is read once"});
  }
  if (DroppedProblems_ != 0) {
    Result.Problems.push_back(
        {"top", "and " + cli::Counted(DroppedProblems_, "more problem") + ", not listed"});
  }
  if (DroppedNotes_ != 0) {
    Result.Notes.push_back(
        {"top", "and " + cli::Counted(DroppedNotes_, "more note") + ", not listed"});
  }
}

bool Walk::Enter(const std::string &Part) {
  if (Path_.size() >= Limits.MaxDepth) {
    Result.LimitHit = true;
    Problem(Part + " lies " + std::to_string(Path_.size()) +
            " parts deep, deeper than any real firmware nests them: not opened");
    return false;
  }
  if (!Spend(kPartSteps)) {
    return false;
  }
  Path_.push_back(Part);
  return true;
}

bool Walk::Spend(uint64_t Steps) {
  if (Steps <= Limits.MaxSteps - Steps_) {
    Steps_ += Steps;
    return true;
  }
  Steps_ = Limits.MaxSteps;
  Result.LimitHit = true;
  if (!StepsReported_) {
    StepsReported_ = true;
    Problem("the walk stopped here, after " + std::to_string(Limits.MaxSteps) +
            " steps of work, far more than a real firmware file of this size needs: the rest "
            "of the file is not read");
  }
  return false;
}

bool Walk::FirstVisit(View Part, PartKind Kind) {
  auto Start = reinterpret_cast<uintptr_t>(Part.Bytes().data());
  auto FileStart = reinterpret_cast<uintptr_t>(File_.Bytes().data());
  if (Part.Size() == 0 || Start < FileStart || Start - FileStart >= File_.Size()) {
    return true;
  }
  if (Visited_.insert(uint64_t{Start - FileStart} << 3 | static_cast<uint64_t>(Kind)).second) {
    return true;
  }
  Revisits_++;
  return false;
}

void Walk::Container(const std::string &Line) {
  std::string Here = PathText();
  if (OuterPath_.empty() || Here == OuterPath_ || Here.starts_with(OuterPath_ + "/")) {
    Result.Containers.push_back(Line);
    OuterPath_ = Here;
  }
}

void Walk::DecodeLimitHit() {
  Result.LimitHit = true;
  if (!DecodeLimitReported_) {
    DecodeLimitReported_ = true;
    Problem("decompressing this would pass the limit of " +
            std::to_string(Limits.MaxDecoded >> 20) +
            " MiB decoded for the whole file: it and any later compressed part are not opened");
  }
}

} // namespace firmware
