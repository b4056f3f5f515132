// SPDX-License-Identifier: BSD-2-Clause
// The host's files as igd-host reads them: below one root directory that stands for "/", so that
// a test or a user can hand it a copy or a made-up tree. Paths are given as the host names them
// ("/sys/bus/pci/devices"); symlinks are followed as the kernel lays them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace igdhost {

class RootFiles {
public:
  explicit RootFiles(std::string Root) : Root_(std::move(Root)) {}

  // The path below the root: "/" stays the host's own tree.
  std::string Path(const std::string &HostPath) const;

  // A small text file (sysfs attributes, /proc/cmdline) without its line end; none when it
  // cannot be read.
  std::optional<std::string> Text(const std::string &HostPath) const;

  // A whole file; Error says why not, with the path below the root.
  std::optional<std::vector<uint8_t>> Bytes(const std::string &HostPath, std::string &Error) const;

  // The last part of a symlink's target ("i915" of ".../drivers/i915"); none without the link.
  std::optional<std::string> LinkName(const std::string &HostPath) const;

  // A directory's entries, sorted; none when it cannot be listed, with the system's errno.
  std::optional<std::vector<std::string>> List(const std::string &HostPath,
                                               int *Error = nullptr) const;

  bool Exists(const std::string &HostPath) const;

private:
  std::string Root_;
};

} // namespace igdhost
