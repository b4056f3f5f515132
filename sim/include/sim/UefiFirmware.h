// SPDX-License-Identifier: BSD-2-Clause
// The platform firmware as a driver meets it: a system table whose boot services allocate from
// the machine's memory map, keep events and a protocol database, and log every call with
// failure injection (CallLog). Services that no driver here may use report a fault and halt.
#pragma once

#include "sim/EventQueue.h"
#include "sim/ProtocolDatabase.h"

#include "Uefi/Uefi.h"

namespace sim {

class UefiFirmware {
public:
  UefiFirmware();
  UefiFirmware(const UefiFirmware &) = delete;
  UefiFirmware &operator=(const UefiFirmware &) = delete;

  EFI_SYSTEM_TABLE SystemTable{};
  EFI_BOOT_SERVICES BootServices{};
  EFI_RUNTIME_SERVICES RuntimeServices{};
  EventQueue Events;
  ProtocolDatabase Protocols{Events};

  // A handle for an image about to be started.
  EFI_HANDLE NewImageHandle() { return Protocols.NewHandle(); }
  // The first installed interface of a protocol, or null.
  VOID *FindProtocol(const EFI_GUID &Guid);
};

} // namespace sim
