// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/I915Debugfs.h"

#include "cli/Text.h"

#include <cerrno>
#include <cstring>

namespace igdhost {
namespace {

// Finds the debugfs directory in which i915 serves one device, reading through the RootFiles it is
// given. FindI915Debugfs lists dri, lets DirectoryOf pick an entry for the address and then
// requires an i915_opregion file in it. The first step that fails returns an empty Dir with its
// own reason.
constexpr const char *kDebugfs = "/sys/kernel/debug";
constexpr const char *kDri = "/sys/kernel/debug/dri";

std::string WhyNoDebugfs(const RootFiles &Root) {
  int Error = 0;
  std::optional<std::vector<std::string>> Top = Root.List(kDebugfs, &Error);
  // EACCES is tested first, because a mounted debugfs that the user may not read gives no listing
  // either.
  if (!Top && Error == EACCES) {
    return std::string("cannot read ") + kDebugfs + ": " + std::strerror(Error) +
           " (igd-host reads it as root)";
  }
  // An empty listing counts as not mounted: a bare mount point is an empty directory.
  if (!Top || Top->empty()) {
    return std::string("debugfs is not mounted on ") + kDebugfs + " (mount -t debugfs none " +
           kDebugfs + ")";
  }
  return std::string(kDri) + " does not exist: no DRM driver has a debugfs directory";
}

// The directory that serves the device: its address, or a minor whose name file names it.
std::string DirectoryOf(const RootFiles &Root, const std::vector<std::string> &Entries,
                        const std::string &Address, std::vector<std::string> &Refused) {
  for (const std::string &Entry : Entries) {
    if (Entry == Address) {
      return std::string(kDri) + "/" + Entry;
    }
  }
  for (const std::string &Entry : Entries) {
    const std::string File = std::string(kDri) + "/" + Entry + "/name";
    std::string Error;
    std::optional<std::string> Name = Root.Text(File, kAttribute, Error);
    if (!Name && Root.Type(File) != 0) {
      Refused.push_back(Error);
    }
    if (Name && Name->find(Address) != std::string::npos) {
      return std::string(kDri) + "/" + Entry;
    }
  }
  return {};
}

} // namespace

I915Debugfs FindI915Debugfs(const RootFiles &Root, const std::string &Address) {
  std::optional<std::vector<std::string>> Entries = Root.List(kDri);
  if (!Entries) {
    return {{}, WhyNoDebugfs(Root)};
  }
  std::vector<std::string> Refused;
  const std::string Dir = DirectoryOf(Root, *Entries, Address, Refused);
  if (Dir.empty()) {
    // A name file that could not be read may be the one that names it.
    return {{},
            std::string("no directory of ") + kDri + " names " + Address +
                (Refused.empty() ? "" : " (" + cli::Joined(Refused, "; ") + ")")};
  }
  int Error = 0;
  const std::string Missing = Root.Missing(Dir + "/i915_opregion", &Error);
  if (!Missing.empty()) {
    return {{},
            Error == ENOENT ? Dir + "/i915_opregion does not exist: i915 found no OpRegion"
                            : Missing};
  }
  return {Dir, {}};
}

} // namespace igdhost
