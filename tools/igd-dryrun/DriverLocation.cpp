// SPDX-License-Identifier: BSD-2-Clause
#include "igd-dryrun/DriverLocation.h"

#include <filesystem>
#include <system_error>

namespace igddryrun {
namespace {

namespace fs = std::filesystem;

// The directory of the running program; the current directory when the kernel cannot say.
fs::path ProgramDirectory() {
  std::error_code Error;
  fs::path Program = fs::read_symlink("/proc/self/exe", Error);
  return Error ? fs::path(".") : Program.parent_path();
}

ImagePaths ImagesIn(const fs::path &Directory) {
  // The clean-up is purely textual: bin/../lib/Quorvel.so becomes lib/Quorvel.so, and no symbolic
  // link is followed.
  return {(Directory / "Quorvel.so").lexically_normal().string(),
          (Directory / "Vantrel.so").lexically_normal().string()};
}

} // namespace

ImagePaths DriverImagesBesideProgram(const std::vector<std::string> &Candidates) {
  const fs::path Base = ProgramDirectory();
  for (const std::string &Candidate : Candidates) {
    ImagePaths Images = ImagesIn(Base / Candidate);
    std::error_code Error;
    // Both must exist in one directory, so the pair never mixes two builds' places. A failed query
    // counts as absent instead of throwing.
    if (fs::exists(Images.Quorvel, Error) && fs::exists(Images.Vantrel, Error)) {
      return Images;
    }
  }
  // With no candidates at all, the program's own directory is named.
  return ImagesIn(Base / (Candidates.empty() ? std::string(".") : Candidates.front()));
}

} // namespace igddryrun
