// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/VfioKernel.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace igdhost {
namespace {

class Linux final : public VfioKernel {
public:
  int Open(const std::string &Path) override {
    // Without blocking: a device file that is no vfio device must not hold the tool at open.
    const int Descriptor = open(Path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return Descriptor < 0 ? -errno : Descriptor;
  }
  long Ioctl(int Descriptor, unsigned long Request, uintptr_t Argument) override {
    const int Result = ioctl(Descriptor, Request, Argument);
    return Result < 0 ? -errno : Result;
  }
  long ReadAt(int Descriptor, void *Buffer, size_t Size, uint64_t Offset) override {
    const ssize_t Count = pread(Descriptor, Buffer, Size, static_cast<off_t>(Offset));
    return Count < 0 ? -errno : Count;
  }
  void Close(int Descriptor) override { close(Descriptor); }
};

} // namespace

VfioKernel &LinuxVfio() {
  // Built on the first call and kept until the program exits, so the reference stays valid.
  static Linux Kernel;
  return Kernel;
}

} // namespace igdhost
