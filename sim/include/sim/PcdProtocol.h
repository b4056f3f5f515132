// SPDX-License-Identifier: BSD-2-Clause
// The platform configuration database protocol as the platform firmware publishes it: values
// by token number, here only through its 16-bit getter. Install puts it into the protocol
// database; a machine without it is one whose firmware lacks the database driver.
#pragma once

#include "Protocol/Pcd.h"
#include "sim/ProtocolDatabase.h"

#include <map>

namespace sim {

class PcdProtocol {
public:
  // The device id of the Intel Q35 host bridge, which QEMU's q35 machine presents.
  static constexpr UINT16 kQ35HostBridge = 0x29C0;
  // The i440FX host bridge of QEMU's pc machine.
  static constexpr UINT16 kI440fxHostBridge = 0x1237;

  PcdProtocol();

  EFI_STATUS Install(ProtocolDatabase &Protocols);
  void Set16(UINTN Token, UINT16 Value) { Values16_[Token] = Value; }
  void SetHostBridgeDeviceId(UINT16 Id) { Set16(PCD_TOKEN_HOST_BRIDGE_DEVICE_ID, Id); }

  PCD_PROTOCOL Protocol{};
  EFI_HANDLE Handle = nullptr;

  // Called by the record's getter; an unknown token is a fault of the caller.
  UINT16 Get16(UINTN Token);

private:
  std::map<UINTN, UINT16> Values16_;
};

} // namespace sim
