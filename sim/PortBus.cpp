// SPDX-License-Identifier: BSD-2-Clause
#include "sim/PortBus.h"

#include <algorithm>

namespace sim {
namespace {

// Routes port accesses to the device that claimed the port and keeps a log of them. In, Out and
// InString look the device up with Find and pass the result to Record, which folds repeated polls
// into one entry. A port without a device reads as all ones and ignores writes.
UINT32 AllOnes(UINT8 Width) {
  // Width 2 gives 0xFFFF; width 4 is split off because shifting a 32-bit value by 32 is undefined.
  return Width >= 4 ? 0xFFFFFFFFu : (1u << (Width * 8)) - 1;
}

} // namespace

void PortBus::Attach(UINT16 First, UINT16 Count, PortDevice &Device) {
  Claims_.push_back({First, Count, &Device});
}

void PortBus::Detach(PortDevice &Device) {
  std::erase_if(Claims_, [&Device](const Claim &Entry) { return Entry.Device == &Device; });
}

PortDevice *PortBus::Find(UINT16 Port) const {
  for (const Claim &Entry : Claims_) {
    if (Port >= Entry.First && Port - Entry.First < Entry.Count) {
      return Entry.Device;
    }
  }
  return nullptr;
}

void PortBus::Record(const Access &Entry) {
  // Polling one port 1000 times yields one entry with Count 1000 and the latest value. Any other
  // access in between starts a new entry.
  if (Entry.Direction == Kind::In && !Log_.empty()) {
    Access &Last = Log_.back();
    if (Last.Direction == Kind::In && Last.Port == Entry.Port && Last.Width == Entry.Width) {
      Last.Count++;
      Last.Value = Entry.Value;
      return;
    }
  }
  // A full log drops new entries, yet repeats still fold into the last one.
  if (Log_.size() < kLogLimit) {
    Log_.push_back(Entry);
  }
}

UINT32 PortBus::In(UINT16 Port, UINT8 Width) {
  PortDevice *Device = Find(Port);
  UINT32 Value =
      Device != nullptr ? Device->PortRead(Port, Width) & AllOnes(Width) : AllOnes(Width);
  Record({Kind::In, Port, Width, Value, 1});
  return Value;
}

void PortBus::Out(UINT16 Port, UINT8 Width, UINT32 Value) {
  Value &= AllOnes(Width);
  Record({Kind::Out, Port, Width, Value, 1});
  if (PortDevice *Device = Find(Port)) {
    Device->PortWrite(Port, Width, Value);
  }
}

void PortBus::InString(UINT16 Port, UINTN Count, UINT8 *Buffer) {
  // A repeated instruction with a count of 0 makes no access at all.
  if (Count == 0) {
    return;
  }
  PortDevice *Device = Find(Port);
  UINT8 Last = 0xFF;
  for (UINTN Index = 0; Index < Count; Index++) {
    Last = Device != nullptr ? static_cast<UINT8>(Device->PortRead(Port, 1)) : 0xFF;
    Buffer[Index] = Last;
  }
  Record({Kind::InString, Port, 1, Last, Count});
}

std::vector<PortBus::Access> PortBus::LogFor(UINT16 First, UINT16 Count) const {
  std::vector<Access> Result;
  std::copy_if(Log_.begin(), Log_.end(), std::back_inserter(Result), [=](const Access &Entry) {
    return Entry.Port >= First && Entry.Port - First < Count;
  });
  return Result;
}

} // namespace sim
