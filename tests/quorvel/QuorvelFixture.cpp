// SPDX-License-Identifier: BSD-2-Clause
#include "QuorvelFixture.h"

#include "sim/QemuIgd.h"

namespace quorvel_test {

// Gives each test a fresh machine and a zeroed driver, then helpers to set the scene and read the
// outcome. A test adds files, guest features and devices, installs the devices and calls RunEntry;
// WritesTo and AllocationsOf then filter the machine's records. TearDown fails a test whose
// machine recorded a fault.
std::vector<UINT8> Pattern(size_t Size, UINT8 Seed) {
  std::vector<UINT8> Bytes(Size);
  for (size_t Index = 0; Index < Size; Index++) {
    // Never 0 and never the memory's junk byte.
    UINT8 Byte = static_cast<UINT8>((Index * 7 + Seed) % 251 + 1);
    // With seed 1 the bytes start 2, 9, 16 and stay within 1 to 251. They repeat every 251 bytes,
    // which does not divide a page, so a copy shifted by one page still shows.
    Bytes[Index] = Byte == sim::PhysicalMemory::kJunkByte ? 0x5A : Byte;
  }
  return Bytes;
}

QuorvelTest::QuorvelTest() {
  ResetDriverState();
}

void QuorvelTest::TearDown() {
  // GoogleTest evaluates the message only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(M.Faults().empty()) << "the machine saw a fault: " << M.Faults().front();
}

void QuorvelTest::BindServices() {
  gST = &M.Firmware.SystemTable;
  gBS = &M.Firmware.BootServices;
}

std::optional<EFI_STATUS> QuorvelTest::RunEntry() {
  EFI_HANDLE Image = M.Firmware.NewImageHandle();
  EFI_STATUS Status = 0;
  // Status starts as 0, which equals EFI_SUCCESS, so a halted run must not return it.
  if (!M.Run([&] { Status = QuorvelEntryPoint(Image, &M.Firmware.SystemTable); })) {
    return std::nullopt;
  }
  return Status;
}

void QuorvelTest::OfferDma() {
  M.FwCfg.SetFeatures(sim::FwCfgDevice::kFeatureTraditional | sim::FwCfgDevice::kFeatureDma);
}

void QuorvelTest::MakeSevPlatform() {
  M.Cpu.MakeSevGuest();
  ASSERT_EQ(M.Iommu.Install(M.Firmware), EFI_SUCCESS);
}

void QuorvelTest::MakeSevEsPlatform() {
  M.Cpu.MakeSevEsGuest();
  ASSERT_EQ(M.Iommu.Install(M.Firmware), EFI_SUCCESS);
}

sim::PciIoDevice &QuorvelTest::AddDevice(sim::PciLocation Location, UINT16 VendorId,
                                         UINT8 BaseClass, UINT8 SubClass, UINT8 ProgIf) {
  return M.AddPciIo(Location,
                    sim::PciConfigSpace::Make(VendorId, 0x3E92, BaseClass, SubClass, ProgIf));
}

sim::PciIoDevice &QuorvelTest::AddIgd(UINT16 DeviceId, UINT32 ClassCode) {
  return M.AddPciIo({0, 0, 2, 0}, sim::MakeQemuIgd(DeviceId, ClassCode));
}

std::vector<UINT32> QuorvelTest::WritesTo(const sim::PciIoDevice &Device, UINT32 Offset) {
  std::vector<UINT32> Values;
  for (const auto &Write : Device.Config->Writes()) {
    // Narrower writes to the same offset are left out, so a register written in pieces counts as
    // unwritten.
    if (Write.Offset == Offset && Write.Width == 4) {
      Values.push_back(Write.Value);
    }
  }
  return Values;
}

std::vector<sim::PhysicalMemory::Range> QuorvelTest::AllocationsOf(EFI_MEMORY_TYPE Type) const {
  std::vector<sim::PhysicalMemory::Range> Result;
  for (const auto &Range : M.Memory.Allocations()) {
    if (Range.Type == Type) {
      Result.push_back(Range);
    }
  }
  return Result;
}

} // namespace quorvel_test
