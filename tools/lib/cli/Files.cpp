// SPDX-License-Identifier: BSD-2-Clause
#include "cli/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace cli {
namespace {

using result::Result;

// "cannot read FILE: reason", for the file at Path that messages call Name.
result::Failure Refused(const char *What, const std::string &Name, const std::string &Path,
                        int Error) {
  return {std::string(What) + " " + Name + ": " + std::strerror(Error), std::nullopt, Path};
}

// Reads to the end, as pipes and terminals deliver in pieces; refuses more than the limit.
Result<std::vector<uint8_t>> ReadAll(int Descriptor, const std::string &Name,
                                     const std::string &Path) {
  std::vector<uint8_t> Bytes;
  uint8_t Buffer[65536];
  for (;;) {
    ssize_t Count = read(Descriptor, Buffer, sizeof(Buffer));
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count < 0) {
      return Refused("cannot read", Name, Path, errno);
    }
    if (Count == 0) {
      return Bytes;
    }
    if (Bytes.size() + static_cast<uint64_t>(Count) > kMaxInputSize) {
      return result::Failure{"cannot read " + Name + ": larger than " +
                                 std::to_string(kMaxInputSize >> 20) +
                                 " MiB, more than any file this tool reads",
                             std::nullopt, Path};
    }
    Bytes.insert(Bytes.end(), Buffer, Buffer + Count);
  }
}

Result<void> WriteAll(int Descriptor, const std::string &Name, const std::string &Path,
                      std::span<const uint8_t> Bytes) {
  size_t Done = 0;
  while (Done < Bytes.size()) {
    ssize_t Count = write(Descriptor, Bytes.data() + Done, Bytes.size() - Done);
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count < 0) {
      return Refused("cannot write", Name, Path, errno);
    }
    Done += static_cast<size_t>(Count);
  }
  return {};
}

} // namespace

std::string InputName(const std::string &Path) {
  return Path == kStandardStream ? "standard input" : Path;
}

std::string OutputName(const std::string &Path) {
  return Path == kStandardStream ? "standard output" : Path;
}

Result<std::vector<uint8_t>> ReadInput(const std::string &Path) {
  const std::string Name = InputName(Path);
  const bool Standard = Path == kStandardStream;
  int Descriptor = Standard ? STDIN_FILENO : open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Descriptor < 0) {
    return Refused("cannot open", Name, Path, errno);
  }
  struct stat Status = {};
  Result<std::vector<uint8_t>> Bytes = Refused("cannot read", Name, Path, EISDIR);
  if (fstat(Descriptor, &Status) != 0 || !S_ISDIR(Status.st_mode)) {
    Bytes = ReadAll(Descriptor, Name, Path);
  }
  if (!Standard) {
    close(Descriptor);
  }
  return Bytes;
}

Result<void> WriteOutput(const std::string &Path, std::span<const uint8_t> Bytes) {
  const std::string Name = OutputName(Path);
  if (Path == kStandardStream) {
    return WriteAll(STDOUT_FILENO, Name, Path, Bytes);
  }
  int Descriptor = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (Descriptor < 0) {
    return Refused("cannot write", Name, Path, errno);
  }
  Result<void> Written = WriteAll(Descriptor, Name, Path, Bytes);
  if (close(Descriptor) != 0 && Written) {
    Written = Refused("cannot write", Name, Path, errno);
  }
  return Written;
}

} // namespace cli
