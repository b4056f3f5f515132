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

std::string Failure(const char *What, const std::string &Name, int Error) {
  return std::string(What) + " " + Name + ": " + std::strerror(Error);
}

// Reads to the end, as pipes and terminals deliver in pieces; refuses more than the limit.
bool ReadAll(int Descriptor, const std::string &Name, std::vector<uint8_t> &Bytes,
             std::string &Error) {
  uint8_t Buffer[65536];
  for (;;) {
    ssize_t Count = read(Descriptor, Buffer, sizeof(Buffer));
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count < 0) {
      Error = Failure("cannot read", Name, errno);
      return false;
    }
    if (Count == 0) {
      return true;
    }
    if (Bytes.size() + static_cast<uint64_t>(Count) > kMaxInputSize) {
      Error = "cannot read " + Name + ": larger than " + std::to_string(kMaxInputSize >> 20) +
              " MiB, more than any file this tool reads";
      return false;
    }
    Bytes.insert(Bytes.end(), Buffer, Buffer + Count);
  }
}

bool WriteAll(int Descriptor, const std::string &Name, std::span<const uint8_t> Bytes,
              std::string &Error) {
  size_t Done = 0;
  while (Done < Bytes.size()) {
    ssize_t Count = write(Descriptor, Bytes.data() + Done, Bytes.size() - Done);
    if (Count < 0 && errno == EINTR) {
      continue;
    }
    if (Count < 0) {
      Error = Failure("cannot write", Name, errno);
      return false;
    }
    Done += static_cast<size_t>(Count);
  }
  return true;
}

} // namespace

std::string InputName(const std::string &Path) {
  return Path == kStandardStream ? "standard input" : Path;
}

std::string OutputName(const std::string &Path) {
  return Path == kStandardStream ? "standard output" : Path;
}

std::optional<std::vector<uint8_t>> ReadInput(const std::string &Path, std::string &Error) {
  const std::string Name = InputName(Path);
  const bool Standard = Path == kStandardStream;
  int Descriptor = Standard ? STDIN_FILENO : open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Descriptor < 0) {
    Error = Failure("cannot open", Name, errno);
    return std::nullopt;
  }
  struct stat Status = {};
  std::vector<uint8_t> Bytes;
  bool Read = false;
  if (fstat(Descriptor, &Status) == 0 && S_ISDIR(Status.st_mode)) {
    Error = Failure("cannot read", Name, EISDIR);
  } else {
    Read = ReadAll(Descriptor, Name, Bytes, Error);
  }
  if (!Standard) {
    close(Descriptor);
  }
  if (!Read) {
    return std::nullopt;
  }
  return Bytes;
}

bool WriteOutput(const std::string &Path, std::span<const uint8_t> Bytes, std::string &Error) {
  const std::string Name = OutputName(Path);
  if (Path == kStandardStream) {
    return WriteAll(STDOUT_FILENO, Name, Bytes, Error);
  }
  int Descriptor = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (Descriptor < 0) {
    Error = Failure("cannot write", Name, errno);
    return false;
  }
  bool Written = WriteAll(Descriptor, Name, Bytes, Error);
  if (close(Descriptor) != 0 && Written) {
    Error = Failure("cannot write", Name, errno);
    Written = false;
  }
  return Written;
}

} // namespace cli
