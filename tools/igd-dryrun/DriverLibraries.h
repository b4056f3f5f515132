// SPDX-License-Identifier: BSD-2-Clause
// The host builds of Quorvel and Vantrel that a dry run loads, checked before they are loaded:
// a path that is a directory, a UEFI image (Quorvel.efi where Quorvel.so belongs) or the other
// driver is told in one line, not left to the loader.
#pragma once

#include "result/Result.h"
#include "sim/LoadedImage.h"

#include <memory>
#include <string>

namespace igddryrun {

// Driver is "Quorvel" or "Vantrel", Option the command-line option that names the path.
result::Result<std::unique_ptr<sim::LoadedImage>>
OpenDriver(const std::string &Path, const std::string &Driver, const std::string &Option);

} // namespace igddryrun
