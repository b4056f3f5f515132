// SPDX-License-Identifier: BSD-2-Clause
// The host's files as igd-host reads them: below one root directory that stands for "/", so that
// a test or a user can hand it a copy or a made-up tree. Paths are given as the host names them
// ("/sys/bus/pci/devices"); the directories on the way are followed as the kernel lays them out.
//
// A file is opened without blocking and without following a last symlink, and read only when
// it is a regular file of no more than its limit: a FIFO, a device or a huge file in a copied or
// made-up tree ends the read at once, with a message naming the file.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace igdhost {

// How much of a file igd-host reads at most, and what it holds, for the message that refuses
// a larger one: {4096, "a PCI configuration space"}.
struct FileLimit {
  uint64_t Bytes;
  const char *Holds;
};

// sysfs and procfs attributes of one line.
constexpr FileLimit kAttribute = {4096, "a sysfs or procfs attribute"};

class RootFiles {
public:
  explicit RootFiles(std::string Root) : Root_(std::move(Root)) {}

  // The path below the root: "/" stays the host's own tree.
  std::string Path(const std::string &HostPath) const;

  // Whether this is the host's own tree rather than one below another directory.
  bool HostsOwn() const { return Root_ == "/" || Root_.empty(); }

  // A small text file (sysfs attributes, /proc/cmdline) without its line end; none when it
  // cannot be read, with Error saying why when it exists.
  std::optional<std::string> Text(const std::string &HostPath,
                                  const FileLimit &Limit = kAttribute) const;
  std::optional<std::string> Text(const std::string &HostPath, const FileLimit &Limit,
                                  std::string &Error) const;

  // A whole regular file of at most Limit's bytes; Error says why not, with the path below the
  // root ("cannot open PATH: reason", "cannot read PATH: a FIFO, not a file").
  std::optional<std::vector<uint8_t>> Bytes(const std::string &HostPath, const FileLimit &Limit,
                                            std::string &Error) const;

  // The last part of a symlink's target ("i915" of ".../drivers/i915"), once the target is
  // known to be a directory; none without the link, or with Error saying why the link leads
  // nowhere ("PATH: Too many levels of symbolic links").
  std::optional<std::string> LinkName(const std::string &HostPath, std::string &Error) const;
  std::optional<std::string> LinkName(const std::string &HostPath) const;

  // A directory's entries, sorted; none when it cannot be listed, with the system's errno.
  std::optional<std::vector<std::string>> List(const std::string &HostPath,
                                               int *Error = nullptr) const;

  // Why the path, followed to its end, is not there: "" when it is, else "cannot open PATH:
  // reason" (a missing file, a symlink loop), with the system's errno in Error.
  std::string Missing(const std::string &HostPath, int *Error = nullptr) const;

  // The file type of the path followed to its end (S_IFREG, S_IFCHR...); 0 when it is not there.
  unsigned Type(const std::string &HostPath) const;

  // Every refusal of a file that is there (a FIFO, a huge file, a read error), each once, so
  // that the report names them all; a missing file is no refusal.
  std::vector<std::string> Refused() const { return {Refused_.begin(), Refused_.end()}; }

private:
  std::string Root_;
  mutable std::set<std::string> Refused_;
};

// "1 GiB", "4 KiB", "3000 bytes": a file's size as the refusals give it.
std::string SizeText(uint64_t Bytes);

} // namespace igdhost
