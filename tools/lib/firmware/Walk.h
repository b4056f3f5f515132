// SPDX-License-Identifier: BSD-2-Clause
// The state of one walk through a firmware file: where it is (the path of containers, volumes,
// files and sections), what it found, and how much of its depth and decoding budget is left.
// Every part of the reader takes it; the public entry is FirmwareScan.h.
#pragma once

#include "bytes/View.h"
#include "firmware/FirmwareScan.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace firmware {

using bytes::View;

// What a part of the file was read as: each part is read as each kind at most once per walk.
enum class PartKind { Container, Search, Volume, Image };

class Walk {
public:
  Walk(ScanResult &Into, const ScanLimits &Limits, View File)
      : Result(Into), Limits(Limits), File_(File) {}

  ScanResult &Result;
  const ScanLimits Limits;

  // Findings beyond the cap are only counted; Finish adds the one line that counts them.
  void Problem(const std::string &Message);
  void Note(const std::string &Message);
  std::string PathText() const;
  // The lines that count what the walk did not list or did not read again.
  void Finish();

  // One step down into a part; false, with the problem reported, when the depth cap or the
  // step budget stops it.
  bool Enter(const std::string &Step);
  void Leave() { Path_.pop_back(); }

  // Takes Steps from the walk's budget of work; false, reported once, when it is spent. A step
  // is a byte searched or copied; a header read costs kPartSteps.
  bool Spend(uint64_t Steps);
  static constexpr uint64_t kPartSteps = 16;

  // Whether Part, as Kind, is met for the first time. Parts of the file itself are the ones
  // that overlapping payloads or volumes can reach by many paths; a part of decoded bytes
  // lies inside one section of them only, and is always new.
  bool FirstVisit(View Part, PartKind Kind);

  // Bytes the next decoder may still produce. Every attempt is charged by what it produced,
  // whether its stream was then taken or refused; Claim counts the bytes taken.
  uint64_t DecodeBudget() const { return Limits.MaxDecoded - Charged_; }
  void Charge(uint64_t Produced) { Charged_ += std::min(Produced, DecodeBudget()); }
  void Claim(uint64_t Bytes) { Result.Decoded += Bytes; }
  // Reports, once for the walk, that a stream would pass the decoding budget.
  void DecodeLimitHit();

  // Work spent on "_FVH" hits whose header proved false, so that a file full of them cannot
  // keep the search busy for long.
  uint64_t FalseHeaderWork = 0;

  // Records a container met here when it is one the file itself came in: it lies inside the
  // last one recorded, not beside it (a second payload's capsule is not one of them).
  void Container(const std::string &Line);

private:
  void Record(std::vector<Finding> &List, uint64_t &Dropped, const std::string &Message);

  View File_;
  std::vector<std::string> Path_;
  std::string OuterPath_; // where the innermost container the file came in was recorded
  std::unordered_set<uint64_t> Visited_; // offset in the file, times 8, plus the kind
  uint64_t Charged_ = 0;
  uint64_t Steps_ = 0;
  uint64_t Revisits_ = 0;
  uint64_t DroppedProblems_ = 0;
  uint64_t DroppedNotes_ = 0;
  bool DecodeLimitReported_ = false;
  bool StepsReported_ = false;
};

// A step that is left again when the scope ends.
class Step {
public:
  Step(Walk &State, const std::string &Name) : State_(State), Entered_(State.Enter(Name)) {}
  ~Step() {
    if (Entered_) {
      State_.Leave();
    }
  }
  Step(const Step &) = delete;
  Step &operator=(const Step &) = delete;
  explicit operator bool() const { return Entered_; }

private:
  Walk &State_;
  bool Entered_;
};

// The file whose sections are being read, and what they said about it: a user interface or
// version section may stand before or after the image, or inside the same encapsulation.
struct FileContext {
  Guid Name;
  uint8_t Type = 0;
  std::string UiName;
  std::string Version;
  std::vector<size_t> Images; // of this file, not of the files of volumes nested inside it
};

// The parts of the walk, each in the file of its name.
void ScanForVolumes(Walk &State, View Data); // VolumeSearch.cpp: volumes anywhere in Data
void ReadVolume(Walk &State, View Volume);   // Volume.cpp: one volume that starts at 0
void ReadSections(Walk &State, View Sections, FileContext &File); // Sections.cpp

} // namespace firmware
