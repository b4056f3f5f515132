// SPDX-License-Identifier: BSD-2-Clause
#include "BadFiles.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace bad {

std::vector<File> Files(const std::string &Directory) {
  namespace fs = std::filesystem;
  const std::string Unreadable = Directory + "/unreadable.bin";
  std::ofstream(Unreadable) << "OpRegion";
  fs::permissions(Unreadable, fs::perms::none);
  const std::string Huge = Directory + "/huge.bin";
  std::ofstream(Huge).close();
  fs::resize_file(Huge, (uint64_t{64} << 20) + 1); // sparse: nothing is written
  const std::string Plain = Directory + "/plain.bin";
  std::ofstream(Plain) << "plain";
  // Reading a process's memory file from its start reads address 0, which nothing maps: the
  // open succeeds and the read fails, even for root.
  const std::string Memory = "/proc/self/mem";
  return {
      {"missing", Directory + "/missing.bin",
       "cannot open " + Directory + "/missing.bin: No such file or directory"},
      {"directory", Directory, "cannot read " + Directory + ": Is a directory"},
      {"unreadable", Unreadable, "cannot open " + Unreadable + ": Permission denied",
       geteuid() == 0},
      {"read error", Memory, "cannot read " + Memory + ": Input/output error"},
      {"huge", Huge,
       "cannot read " + Huge + ": larger than 64 MiB, more than any file this tool reads"},
      {"below a file", Plain + "/x", "cannot open " + Plain + "/x: Not a directory"},
  };
}

} // namespace bad
