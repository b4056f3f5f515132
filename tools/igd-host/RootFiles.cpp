// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/RootFiles.h"

#include "cli/Text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace igdhost {
namespace {

std::string Reason(const std::string &What, const std::string &Path, int Error) {
  return What + " " + Path + ": " + std::strerror(Error);
}

std::string KindOf(mode_t Mode) {
  if (S_ISFIFO(Mode)) {
    return "a FIFO";
  }
  if (S_ISSOCK(Mode)) {
    return "a socket";
  }
  if (S_ISCHR(Mode) || S_ISBLK(Mode)) {
    return "a device";
  }
  return S_ISDIR(Mode) ? "a directory" : "not a regular file";
}

// Opens the file without waiting for a writer and without following its last part; a symlink
// there is named as such rather than as the loop that O_NOFOLLOW reports.
int OpenFile(const std::string &Path, std::string &Error) {
  const int Descriptor = open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (Descriptor >= 0) {
    return Descriptor;
  }
  const int Failure = errno;
  struct stat Status = {};
  if (Failure == ELOOP && lstat(Path.c_str(), &Status) == 0 && S_ISLNK(Status.st_mode)) {
    Error = "cannot read " + Path + ": a symbolic link, where Linux has a file";
  } else {
    Error = Reason("cannot open", Path, Failure);
  }
  errno = Failure;
  return -1;
}

// Reads up to Limit + 1 bytes, so that a file that grows past its limit is caught too.
bool ReadAtMost(int Descriptor, const std::string &Path, const FileLimit &Limit,
                std::vector<uint8_t> &Bytes, std::string &Error) {
  std::array<uint8_t, 65536> Buffer{};
  for (;;) {
    const size_t Room = static_cast<size_t>(std::min<uint64_t>(
        Buffer.size(), Limit.Bytes + 1 - std::min<uint64_t>(Bytes.size(), Limit.Bytes)));
    const ssize_t Count = read(Descriptor, Buffer.data(), Room);
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count < 0) {
      Error = Reason("cannot read", Path, errno);
      return false;
    }
    if (Count == 0) {
      return true;
    }
    Bytes.insert(Bytes.end(), Buffer.begin(), Buffer.begin() + Count);
    if (Bytes.size() > Limit.Bytes) {
      Error = "cannot read " + Path + ": more than " + SizeText(Limit.Bytes) + ", more than " +
              Limit.Holds + " holds";
      return false;
    }
  }
}

} // namespace

std::string SizeText(uint64_t Bytes) {
  constexpr const char *kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (Bytes < 1024 || Bytes % 1024 != 0) {
    return cli::Counted(Bytes, "byte");
  }
  size_t Unit = 0;
  for (Bytes /= 1024; Bytes % 1024 == 0 && Bytes >= 1024 && Unit + 1 < std::size(kUnits);
       Bytes /= 1024) {
    Unit++;
  }
  return std::to_string(Bytes) + " " + kUnits[Unit];
}

std::string RootFiles::Path(const std::string &HostPath) const {
  if (HostsOwn()) {
    return HostPath;
  }
  return (Root_.back() == '/' ? Root_.substr(0, Root_.size() - 1) : Root_) + HostPath;
}

std::optional<std::string> RootFiles::Text(const std::string &HostPath,
                                           const FileLimit &Limit) const {
  std::string Error;
  return Text(HostPath, Limit, Error);
}

std::optional<std::string> RootFiles::Text(const std::string &HostPath, const FileLimit &Limit,
                                           std::string &Error) const {
  std::optional<std::vector<uint8_t>> Content = Bytes(HostPath, Limit, Error);
  if (!Content) {
    return std::nullopt;
  }
  std::string Line(Content->begin(), Content->end());
  while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\0')) {
    Line.pop_back();
  }
  return Line;
}

std::optional<std::vector<uint8_t>>
RootFiles::Bytes(const std::string &HostPath, const FileLimit &Limit, std::string &Error) const {
  const std::string Full = Path(HostPath);
  const int Descriptor = OpenFile(Full, Error);
  if (Descriptor < 0) {
    if (errno != ENOENT) {
      Refused_.insert(Error);
    }
    return std::nullopt;
  }
  struct stat Status = {};
  std::vector<uint8_t> Content;
  bool Read = false;
  if (fstat(Descriptor, &Status) != 0) {
    Error = Reason("cannot read", Full, errno);
  } else if (!S_ISREG(Status.st_mode)) {
    Error = "cannot read " + Full + ": " + KindOf(Status.st_mode) + ", not a file";
  } else if (static_cast<uint64_t>(Status.st_size) > Limit.Bytes) {
    // sysfs gives its attributes a size of a page whatever they hold; only more is refused.
    Error = "cannot read " + Full + ": it holds " +
            SizeText(static_cast<uint64_t>(Status.st_size)) + ", more than " + Limit.Holds + " (" +
            SizeText(Limit.Bytes) + ")";
  } else {
    Read = ReadAtMost(Descriptor, Full, Limit, Content, Error);
  }
  close(Descriptor);
  if (!Read) {
    Refused_.insert(Error);
    return std::nullopt;
  }
  return Content;
}

std::optional<std::string> RootFiles::LinkName(const std::string &HostPath,
                                               std::string &Error) const {
  const std::string Full = Path(HostPath);
  std::array<char, 4096> Target{};
  const ssize_t Length = readlink(Full.c_str(), Target.data(), Target.size() - 1);
  if (Length <= 0) {
    return std::nullopt;
  }
  struct stat Status = {};
  if (stat(Full.c_str(), &Status) != 0) {
    Error = HostPath + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISDIR(Status.st_mode)) {
    Error = HostPath + ": the link leads to " + KindOf(Status.st_mode) + ", not a directory";
    return std::nullopt;
  }
  std::string Text(Target.data(), static_cast<size_t>(Length));
  while (Text.size() > 1 && Text.back() == '/') {
    Text.pop_back();
  }
  return Text.substr(Text.find_last_of('/') + 1);
}

std::optional<std::string> RootFiles::LinkName(const std::string &HostPath) const {
  std::string Error;
  return LinkName(HostPath, Error);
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

std::string RootFiles::Missing(const std::string &HostPath, int *Error) const {
  struct stat Status = {};
  if (stat(Path(HostPath).c_str(), &Status) == 0) {
    return {};
  }
  if (Error != nullptr) {
    *Error = errno;
  }
  return Reason("cannot open", HostPath, errno);
}

unsigned RootFiles::Type(const std::string &HostPath) const {
  struct stat Status = {};
  return stat(Path(HostPath).c_str(), &Status) == 0 ? Status.st_mode & S_IFMT : 0;
}

} // namespace igdhost
