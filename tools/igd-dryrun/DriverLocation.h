// SPDX-License-Identifier: BSD-2-Clause
// Where the dry run finds the host builds of Quorvel and Vantrel when no option names them:
// in a directory given relative to the program's own file, so that a build tree or an
// installed tree works wherever it lies.
#pragma once

#include "igd-dryrun/IgdDryRun.h"

#include <string>
#include <vector>

namespace igddryrun {

// The images in the first of Candidates (directories relative to the running program's
// directory) that holds both; in the first candidate when none does, so that the error that
// follows names a place where they were looked for.
ImagePaths DriverImagesBesideProgram(const std::vector<std::string> &Candidates);

} // namespace igddryrun
