// SPDX-License-Identifier: BSD-2-Clause
// Paths that no tool can read, one of each way a read fails, with the line a tool must give for
// each: the path and the system's reason.
#pragma once

#include <string>
#include <vector>

namespace bad {

struct File {
  const char *Name;
  std::string Path;
  std::string Error; // "cannot open <path>: <reason>"
  bool Skip = false; // the case cannot be made here (permissions mean nothing to root)
};

// Makes the files in Directory, an empty directory of the test's own.
std::vector<File> Files(const std::string &Directory);

} // namespace bad
