// SPDX-License-Identifier: BSD-2-Clause
// x86 I/O port space: devices claim port ranges, every access is logged in order. Reads of a
// port that no device claims float high (all ones), writes to it are dropped, as on a real bus.
#pragma once

#include "Uefi/Types.h"

#include <cstddef>
#include <vector>

namespace sim {

class PortDevice {
public:
  virtual ~PortDevice() = default;
  // Width is the access size in bytes: 1, 2 or 4.
  virtual UINT32 PortRead(UINT16 Port, UINT8 Width) = 0;
  virtual void PortWrite(UINT16 Port, UINT8 Width, UINT32 Value) = 0;
};

class PortBus {
public:
  enum class Kind { In, Out, InString };

  // One entry per access. A run of single INs from one port is kept as one entry whose Count
  // says how many there were (Value is the last one read); a REP INSB is one InString entry.
  struct Access {
    Kind Direction = Kind::In;
    UINT16 Port = 0;
    UINT8 Width = 1;
    UINT32 Value = 0;
    UINTN Count = 1;
    bool operator==(const Access &) const = default;
  };

  static constexpr size_t kLogLimit = 1u << 20;

  void Attach(UINT16 First, UINT16 Count, PortDevice &Device);
  void Detach(PortDevice &Device);

  UINT32 In(UINT16 Port, UINT8 Width);
  void Out(UINT16 Port, UINT8 Width, UINT32 Value);
  void InString(UINT16 Port, UINTN Count, UINT8 *Buffer);

  const std::vector<Access> &Log() const { return Log_; }
  // The entries of the log that touch ports First to First + Count - 1.
  std::vector<Access> LogFor(UINT16 First, UINT16 Count) const;
  void ClearLog() { Log_.clear(); }

private:
  struct Claim {
    UINT16 First;
    UINT16 Count;
    PortDevice *Device;
  };

  PortDevice *Find(UINT16 Port) const;
  void Record(const Access &Entry);

  std::vector<Claim> Claims_;
  std::vector<Access> Log_;
};

} // namespace sim
