// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/RootFiles.h"

#include "cli/Files.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace igdhost {
namespace {

// sysfs and procfs attributes are short; nothing read as text here comes near this.
constexpr size_t kMaxText = size_t{64} * 1024;

} // namespace

// Only a root that is "/" or empty hands the path back unchanged. HostPath must begin with a
// slash, since it is joined to the root as it stands.
std::string RootFiles::Path(const std::string &HostPath) const {
  if (Root_ == "/" || Root_.empty()) {
    return HostPath;
  }
  // Drops one slash at the root's end so that it is not doubled: "/tmp/tree/" and "/proc/cmdline"
  // give "/tmp/tree/proc/cmdline".
  return (Root_.back() == '/' ? Root_.substr(0, Root_.size() - 1) : Root_) + HostPath;
}

std::optional<std::string> RootFiles::Text(const std::string &HostPath) const {
  std::string Error;
  std::optional<std::vector<uint8_t>> Content = Bytes(HostPath, Error);
  // A file over the limit gives none, just as an unreadable one does.
  if (!Content || Content->size() > kMaxText) {
    return std::nullopt;
  }
  std::string Line(Content->begin(), Content->end());
  // Strips a whole run of newlines and NULs, so a file with nothing else gives an empty string,
  // not none.
  while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\0')) {
    Line.pop_back();
  }
  return Line;
}

std::optional<std::vector<uint8_t>> RootFiles::Bytes(const std::string &HostPath,
                                                     std::string &Error) const {
  // "-" would be standard input to the file reader; no host path is.
  return cli::ReadInput(Path(HostPath), Error);
}

std::optional<std::string> RootFiles::LinkName(const std::string &HostPath) const {
  std::array<char, 4096> Target{};
  const ssize_t Length = readlink(Path(HostPath).c_str(), Target.data(), Target.size() - 1);
  // Negative when the path is missing or is no symlink. readlink writes no terminator, so Length
  // alone bounds the text.
  if (Length <= 0) {
    return std::nullopt;
  }
  std::string Text(Target.data(), static_cast<size_t>(Length));
  // Without a slash, npos + 1 wraps to 0 and the whole target is kept.
  return Text.substr(Text.find_last_of('/') + 1);
}

std::optional<std::vector<std::string>> RootFiles::List(const std::string &HostPath,
                                                        int *Error) const {
  DIR *Directory = opendir(Path(HostPath).c_str());
  if (Directory == nullptr) {
    if (Error != nullptr) {
      *Error = errno;
    }
    return std::nullopt;
  }
  std::vector<std::string> Names;
  while (const dirent *Entry = readdir(Directory)) {
    const std::string Name = Entry->d_name;
    if (Name != "." && Name != "..") {
      Names.push_back(Name);
    }
  }
  closedir(Directory);
  // readdir promises no order; sorting gives callers the same list each time.
  std::sort(Names.begin(), Names.end());
  return Names;
}

// access follows symlinks, so a dangling link counts as absent.
bool RootFiles::Exists(const std::string &HostPath) const {
  return access(Path(HostPath).c_str(), F_OK) == 0;
}

} // namespace igdhost
