// SPDX-License-Identifier: BSD-2-Clause
// igd-dryrun: the dry run's command line, apart from main so that it can be driven in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace igddryrun {

struct ImagePaths {
  std::string Quorvel;
  std::string Vantrel;
};

// Runs one command line (without the program name). Returns the exit status: 0 when the
// verdict is that a graphics output driver would get a usable VBT and every placement
// succeeded, 1 when not or when a file cannot be read or written, 2 when the command line is
// wrong. Defaults gives the driver images to load unless options name others.
int RunIgdDryRun(const std::vector<std::string> &Args, const ImagePaths &Defaults,
                 std::ostream &Out, std::ostream &Err);

} // namespace igddryrun
