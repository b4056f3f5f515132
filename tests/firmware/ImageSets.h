// SPDX-License-Identifier: BSD-2-Clause
// Images as sets to compare: what the reader found against what UEFIExtract found, each image
// as the GUID of its file, its kind and its bytes, in one order.
#pragma once

#include "UefiExtract.h"
#include "firmware/FirmwareScan.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

using ImageKey = std::tuple<std::string, bool, std::vector<uint8_t>>;

inline std::vector<ImageKey> Keys(const std::vector<firmware::FoundImage> &Images) {
  std::vector<ImageKey> Keys;
  for (const firmware::FoundImage &Image : Images) {
    Keys.emplace_back(Image.File.Text(), Image.Te(), Image.Body);
  }
  std::sort(Keys.begin(), Keys.end());
  return Keys;
}

inline std::vector<ImageKey> Keys(const std::vector<oracle::ExtractedImage> &Images) {
  std::vector<ImageKey> Keys;
  for (const oracle::ExtractedImage &Image : Images) {
    Keys.emplace_back(Image.File.Text(), Image.Te, Image.Body);
  }
  std::sort(Keys.begin(), Keys.end());
  return Keys;
}

// The first key of one set that the other lacks, for a message that names it.
inline std::string FirstDifference(const std::vector<ImageKey> &Ours,
                                   const std::vector<ImageKey> &Theirs) {
  std::vector<ImageKey> Only;
  std::set_symmetric_difference(Ours.begin(), Ours.end(), Theirs.begin(), Theirs.end(),
                                std::back_inserter(Only));
  if (Only.empty()) {
    return "none";
  }
  const auto &[File, Te, Body] = Only.front();
  bool OursHasIt = std::binary_search(Ours.begin(), Ours.end(), Only.front());
  return File + (Te ? " TE" : " PE32") + " of " + std::to_string(Body.size()) + " bytes, only in " +
         (OursHasIt ? "the reader's" : "UEFIExtract's");
}

inline std::vector<uint8_t> ReadFileBytes(const std::string &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>()};
}
