// SPDX-License-Identifier: BSD-2-Clause
// The few kernel calls that reading a vfio device's region takes: open, ioctl, pread and close,
// behind one interface, so that tests can stand in for the kernel. Each returns what the system
// call returns, or minus the errno on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace igdhost {

class VfioKernel {
public:
  virtual ~VfioKernel() = default;
  virtual int Open(const std::string &Path) = 0; // read and write, as vfio wants it
  virtual long Ioctl(int Descriptor, unsigned long Request, uintptr_t Argument) = 0;
  virtual long ReadAt(int Descriptor, void *Buffer, size_t Size, uint64_t Offset) = 0;
  virtual void Close(int Descriptor) = 0;
};

// The running kernel's.
VfioKernel &LinuxVfio();

} // namespace igdhost
