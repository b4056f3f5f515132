// SPDX-License-Identifier: BSD-2-Clause
// The fixture of Quorvel's tests: a fresh simulated machine, the driver's module globals put
// back to their load-time zeros, and helpers to describe the platform the driver meets.
#pragma once

#include "Quorvel.h"
#include "QuorvelDriverState.h"
#include "QuorvelGlobals.h"
#include "fwcfg/FwCfg.h"
#include "sim/ByteStrings.h"
#include "sim/Machine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel_test {

constexpr const char *kOpRegionFile = "etc/igd-opregion";
constexpr const char *kBdsmSizeFile = "etc/igd-bdsm-size";

using sim::LittleEndianBytes;
// Size bytes that differ from their neighbours and from the memory's junk, so that a copy
// that is short, shifted or stale shows.
std::vector<UINT8> Pattern(size_t Size, UINT8 Seed = 1);

class QuorvelTest : public ::testing::Test {
protected:
  QuorvelTest();
  void TearDown() override;

  // gST and gBS as the entry sets them, for tests that call the driver's functions directly.
  void BindServices();
  // The entry point inside Machine::Run; no status when the machine halted.
  std::optional<EFI_STATUS> RunEntry();

  void OfferDma();
  // An SEV guest whose platform publishes the IOMMU protocol.
  void MakeSevPlatform();
  void MakeSevEsPlatform();

  UINT16 AddOpRegion(size_t Size) { return M.FwCfg.AddFile(kOpRegionFile, Pattern(Size)); }
  UINT16 AddBdsmSize(UINT64 Bytes) {
    return M.FwCfg.AddFile(kBdsmSizeFile, LittleEndianBytes(Bytes));
  }

  sim::PciIoDevice &AddDevice(sim::PciLocation Location, UINT16 VendorId = 0x8086,
                              UINT8 BaseClass = 0x03, UINT8 SubClass = 0x00, UINT8 ProgIf = 0x00);
  // The IGD at 00:02.0 as QEMU presents it; 0x3E92 is a generation 9 device.
  sim::PciIoDevice &AddIgd(UINT16 DeviceId = 0x3E92, UINT32 ClassCode = 0x030000);
  void Install(sim::PciIoDevice &Device) { ASSERT_EQ(M.InstallPciIo(Device), EFI_SUCCESS); }

  // The 32-bit values written to one configuration register of a device.
  static std::vector<UINT32> WritesTo(const sim::PciIoDevice &Device, UINT32 Offset);
  // The allocated ranges of one memory type.
  std::vector<sim::PhysicalMemory::Range> AllocationsOf(EFI_MEMORY_TYPE Type) const;

  sim::Machine M;
};

} // namespace quorvel_test
