// SPDX-License-Identifier: BSD-2-Clause
#include "igd-dryrun/DriverLibraries.h"

#include "cli/Files.h"
#include "pe/PeImage.h"

namespace igddryrun {

std::unique_ptr<sim::LoadedImage> OpenDriver(const std::string &Path, const std::string &Driver,
                                             const std::string &Option, std::string &Error) {
  const std::string Wanted = Option + " takes the host build of " + Driver + " (" + Driver +
                             ".so), which this build makes";
  if (Path == cli::kStandardStream) {
    Error = Option + " names a file, not standard input; " + Wanted;
    return nullptr;
  }
  auto Bytes = cli::ReadInput(Path, Error);
  if (!Bytes) {
    Error += " (" + Wanted + ")";
    return nullptr;
  }
  if (pe::StartsLikePe(*Bytes)) {
    Error = Path + " is a UEFI image, which firmware loads; " + Wanted;
    return nullptr;
  }
  if (!pe::StartsLikeElf(*Bytes)) {
    Error = Path + " is no shared library (no ELF header); " + Wanted;
    return nullptr;
  }
  const std::string Entry = Driver + "EntryPoint";
  std::string Reason;
  std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::Open(Path, Entry, Reason);
  if (!Image) {
    Error = "cannot load " + Path + ": " + Reason + "; " + Wanted;
  }
  return Image;
}

} // namespace igddryrun
