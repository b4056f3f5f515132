// SPDX-License-Identifier: BSD-2-Clause
// The simulated machine as Vantrel meets it, with the driver's module state put back to what a
// freshly loaded image holds, since the driver's objects are linked into this test program.
#pragma once

#include "Pages.h"
#include "sim/Machine.h"
#include "VantrelDriverState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantrel_test {

class VantrelMachine : public ::testing::Test {
protected:
  VantrelMachine() {
    ResetDriverState();
    Igd = sim::PciConfigSpace::Make(0x8086, 0x3E92, 0x03, 0x00, 0x00);
    M.Pci.Attach(0, 2, 0, Igd);
  }
  ~VantrelMachine() override { ResetDriverState(); }

  // What the driver needs of the service tables without running its entry.
  void UseFirmware() {
    gST = &M.Firmware.SystemTable;
    gBS = &M.Firmware.BootServices;
    gRT = &M.Firmware.RuntimeServices;
  }

  // Starts the driver as the dispatcher does; fails the test when the machine halts.
  EFI_STATUS Start() {
    EFI_STATUS Status = EFI_SUCCESS;
    EFI_HANDLE Image = M.Firmware.NewImageHandle();
    EXPECT_TRUE(M.Run([&] { Status = VantrelEntryPoint(Image, &M.Firmware.SystemTable); }))
        << M.HaltReason() << "\n"
        << M.Uart.Text();
    return Status;
  }

  void InstallPcd(UINT16 HostBridgeDeviceId = sim::PcdProtocol::kQ35HostBridge) {
    M.Pcd.SetHostBridgeDeviceId(HostBridgeDeviceId);
    ASSERT_EQ(M.Pcd.Install(M.Firmware.Protocols), EFI_SUCCESS);
  }

  // Places OpRegion bytes in ACPI NVS memory below 4 GiB, as Quorvel does, and points ASLS at
  // them.
  EFI_PHYSICAL_ADDRESS PlaceOpRegion(const std::vector<uint8_t> &Bytes) {
    EFI_PHYSICAL_ADDRESS Address = 0xFFFFFFFF;
    EXPECT_EQ(M.Memory.AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS,
                                     BytesToPages(Bytes.size()), Address),
              EFI_SUCCESS);
    M.Memory.Write(Address, Bytes);
    Igd->Poke(0xFC, 4, static_cast<UINT32>(Address));
    return Address;
  }

  std::string Serial() const { return M.Uart.Text(); }

  sim::Machine M;
  std::shared_ptr<sim::PciConfigSpace> Igd;
};

} // namespace vantrel_test
