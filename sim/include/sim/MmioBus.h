// SPDX-License-Identifier: BSD-2-Clause
// Physical addresses outside ordinary RAM that the drivers load from with single accesses:
// device windows (ECAM) and platform bytes. Loads from addresses no device claims read all
// ones, like a PCI master abort.
#pragma once

#include "Uefi/Types.h"

#include <vector>

namespace sim {

class MmioDevice {
public:
  virtual ~MmioDevice() = default;
  // Width is the access size in bytes: 1, 4 or 8.
  virtual UINT64 MmioRead(UINT64 Address, UINT8 Width) = 0;
};

class MmioBus {
public:
  struct Access {
    UINT64 Address = 0;
    UINT8 Width = 0;
    UINT64 Value = 0;
    bool operator==(const Access &) const = default;
  };

  void Attach(UINT64 Base, UINT64 Size, MmioDevice &Device);
  void Detach(MmioDevice &Device);
  UINT64 Load(UINT64 Address, UINT8 Width);

  const std::vector<Access> &Log() const { return Log_; }
  void ClearLog() { Log_.clear(); }

private:
  struct Claim {
    UINT64 Base;
    UINT64 Size;
    MmioDevice *Device;
  };

  std::vector<Claim> Claims_;
  std::vector<Access> Log_;
};

} // namespace sim
