// SPDX-License-Identifier: BSD-2-Clause
#include "igd-dryrun/DriverLibraries.h"

#include "cli/Files.h"
#include "pe/PeImage.h"

namespace igddryrun {

// Turns a path into a loaded driver image, or into one line that says why not. The file's leading
// bytes are judged before the loader sees the path, and each refusal carries Wanted, so the user
// learns which file the option takes.
result::Result<std::unique_ptr<sim::LoadedImage>>
OpenDriver(const std::string &Path, const std::string &Driver, const std::string &Option) {
  const std::string Wanted = Option + " takes the host build of " + Driver + " (" + Driver +
                             ".so), which this build makes";
  if (Path == cli::kStandardStream) {
    return result::Fail(Option + " names a file, not standard input; " + Wanted);
  }
  auto Bytes = cli::ReadInput(Path);
  if (!Bytes) {
    return result::Fail(Bytes.Reason() + " (" + Wanted + ")");
  }
  // Tested before the ELF check, which would refuse a UEFI image too but with a vaguer reason.
  if (pe::StartsLikePe(*Bytes)) {
    return result::Fail(Path + " is a UEFI image, which firmware loads; " + Wanted);
  }
  if (!pe::StartsLikeElf(*Bytes)) {
    return result::Fail(Path + " is no shared library (no ELF header); " + Wanted);
  }
  const std::string Entry = Driver + "EntryPoint";
  std::string Reason;
  std::unique_ptr<sim::LoadedImage> Image = sim::LoadedImage::Open(Path, Entry, Reason);
  if (!Image) {
    return result::Fail("cannot load " + Path + ": " + Reason + "; " + Wanted);
  }
  return Image;
}

} // namespace igddryrun
