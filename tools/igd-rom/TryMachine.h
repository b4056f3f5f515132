// SPDX-License-Identifier: BSD-2-Clause
// The virtual machine of igd-rom try: the host's own QEMU and OVMF, a FAT volume with the
// test application as its boot file and what it is to play, the user's ROM on a device of its
// own, a pci-testdev at 00:02.0 standing in for the IGD's configuration space, and TCG with a
// time-out; its debug console, COM1 and QEMU's trace of configuration reads go to files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace igdrom {

struct TryMachine {
  std::string Qemu;     // the program, found on PATH (or QEMU)
  std::string OvmfCode; // OVMF_CODE, or the ovmf package's image
  std::string OvmfVars;
  std::string App; // the test application installed or built with igd-rom
};

// The machine's parts, or the first that is missing in Error.
bool FindTryMachine(TryMachine &Machine, std::string &Error);

struct TryVolume {
  std::vector<uint8_t> Rom;
  std::vector<uint8_t> OpRegion;
  uint16_t DeviceId = 0;
  uint32_t BdsmRegister = 0x5C;
};

// Writes the volume and the ROM into Work and boots; false with Error when it could not be
// started or QEMU failed. TimedOut says the VM was stopped at the time-out.
bool BootTryMachine(const TryMachine &Machine, const TryVolume &Volume, const std::string &Work,
                    unsigned TimeoutSeconds, bool &TimedOut, std::string &Error);

} // namespace igdrom
