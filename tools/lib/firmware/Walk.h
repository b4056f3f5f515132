// SPDX-License-Identifier: BSD-2-Clause
// The state of one walk through a firmware file: where it is (the path of containers, volumes,
// files and sections), what it found, and how much of its depth and decoding budget is left.
// Every part of the reader takes it; the public entry is FirmwareScan.h.
#pragma once

#include "bytes/View.h"
#include "firmware/FirmwareScan.h"

#include <string>
#include <vector>

namespace firmware {

using bytes::View;

class Walk {
public:
  Walk(ScanResult &Into, const ScanLimits &Limits) : Result(Into), Limits(Limits) {}

  ScanResult &Result;
  const ScanLimits Limits;

  void Problem(const std::string &Message) { Result.Problems.push_back({PathText(), Message}); }
  void Note(const std::string &Message) { Result.Notes.push_back({PathText(), Message}); }
  std::string PathText() const;

  // One step down into a part; false, with the problem reported, when the depth cap stops it.
  bool Enter(const std::string &Step);
  void Leave() { Path_.pop_back(); }

  // Bytes the next decoder may still produce; Claim takes them from the budget once decoded.
  uint64_t DecodeBudget() const { return Limits.MaxDecoded - Result.Decoded; }
  void Claim(uint64_t Bytes) { Result.Decoded += Bytes; }
  // Reports, once for the walk, that a stream would pass the decoding budget.
  void DecodeLimitHit();

  // Work spent on "_FVH" hits whose header proved false, so that a file full of them cannot
  // keep the search busy for long.
  uint64_t FalseHeaderWork = 0;

private:
  std::vector<std::string> Path_;
  bool DecodeLimitReported_ = false;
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
