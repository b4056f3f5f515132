// SPDX-License-Identifier: BSD-2-Clause
// The SEV platform's IOMMU protocol and the fw_cfg DMA engine that reaches memory through it.
#include "ByteOrder.h"
#include "sim/Machine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using sim::IoMmu;

// The protocol is installed in the constructor, so each test starts with the device limited to
// memory that is currently mapped for it.
class IoMmuModel : public ::testing::Test {
protected:
  IoMmuModel() { EXPECT_EQ(M.Iommu.Install(M.Firmware), EFI_SUCCESS); }

  IOMMU_PROTOCOL *Protocol() {
    return static_cast<IOMMU_PROTOCOL *>(M.Firmware.FindProtocol(gIoMmuProtocolGuid));
  }

  // Takes the page straight from the memory map and not from AllocateBuffer, so it counts as
  // private: the device cannot reach it, and it cannot be mapped as a common buffer.
  UINT8 *Page() {
    EFI_PHYSICAL_ADDRESS Address = 0;
    EXPECT_EQ(M.Memory.AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, Address),
              EFI_SUCCESS);
    return reinterpret_cast<UINT8 *>(Address);
  }

  sim::Machine M;
};

TEST_F(IoMmuModel, DeviceWritesReachTheCallersBufferOnlyAtUnmap) {
  IOMMU_PROTOCOL *Iommu = Protocol();
  ASSERT_NE(Iommu, nullptr);
  UINT8 *Buffer = Page();
  std::memset(Buffer, 0x11, 64);
  UINTN Bytes = 64;
  EFI_PHYSICAL_ADDRESS Device = 0;
  VOID *Mapping = nullptr;
  ASSERT_EQ(Iommu->Map(Iommu, EfiPciOperationBusMasterWrite64, Buffer, &Bytes, &Device, &Mapping),
            EFI_SUCCESS);
  EXPECT_EQ(Bytes, 64u);
  // The device gets an address other than the buffer's own, so a caller has to program the
  // returned address and not the pointer it passed in.
  EXPECT_NE(Device, reinterpret_cast<UINT64>(Buffer));
  EXPECT_EQ(M.Iommu.DeviceAccess(reinterpret_cast<UINT64>(Buffer), 1), nullptr)
      << "private memory is out of the device's reach";
  UINT8 *Seen = M.Iommu.DeviceAccess(Device, 64);
  ASSERT_NE(Seen, nullptr);
  // The bounce memory starts as junk and not as a copy of the buffer's 0x11 bytes. A caller that
  // relied on its old contents showing through would be caught here.
  EXPECT_EQ(Seen[0], IoMmu::kBounceJunk);
  std::memset(Seen, 0x22, 64);
  EXPECT_EQ(Buffer[0], 0x11) << "not before the unmap";
  ASSERT_EQ(Iommu->Unmap(Iommu, Mapping), EFI_SUCCESS);
  EXPECT_EQ(Buffer[0], 0x22);
  EXPECT_EQ(Buffer[63], 0x22);
  // Unmapping copies the data back and also ends the device's access, so the device address is
  // dead from then on.
  EXPECT_EQ(M.Iommu.DeviceAccess(Device, 1), nullptr);
  EXPECT_EQ(M.Calls.Sequence("IoMmu."), (std::vector<std::string>{"IoMmu.Map", "IoMmu.Unmap"}));
}

TEST_F(IoMmuModel, CommonBufferIsSharedAtItsOwnAddressWhileMapped) {
  IOMMU_PROTOCOL *Iommu = Protocol();
  VOID *Host = nullptr;
  ASSERT_EQ(Iommu->AllocateBuffer(Iommu, AllocateAnyPages, EfiBootServicesData, 1, &Host,
                                  EFI_PCI_IO_ATTRIBUTE_DUAL_ADDRESS_CYCLE),
            EFI_SUCCESS);
  const auto HostAddress = reinterpret_cast<UINT64>(Host);
  EXPECT_EQ(M.Iommu.DeviceAccess(HostAddress, 16), nullptr) << "not shared before the map";
  UINTN Bytes = 16;
  EFI_PHYSICAL_ADDRESS Device = 0;
  VOID *Mapping = nullptr;
  ASSERT_EQ(
      Iommu->Map(Iommu, EfiPciOperationBusMasterCommonBuffer64, Host, &Bytes, &Device, &Mapping),
      EFI_SUCCESS);
  // Device and HostAddress are different numbers for the same memory: both lead to Host. Nothing
  // needs copying, and each side sees the other's writes while the mapping lasts.
  EXPECT_NE(Device, HostAddress);
  EXPECT_EQ(M.Iommu.DeviceAccess(HostAddress, 16), Host);
  EXPECT_EQ(M.Iommu.DeviceAccess(Device, 16), Host);
  // Unmap only ends the sharing; the pages stay allocated until FreeBuffer. Tearing down in this
  // order leaves no buffer, no allocation and no fault behind.
  ASSERT_EQ(Iommu->Unmap(Iommu, Mapping), EFI_SUCCESS);
  EXPECT_EQ(M.Iommu.DeviceAccess(HostAddress, 16), nullptr);
  ASSERT_EQ(Iommu->FreeBuffer(Iommu, 1, Host), EFI_SUCCESS);
  EXPECT_EQ(M.Iommu.LiveBufferCount(), 0u);
  EXPECT_FALSE(M.Memory.IsAllocated(HostAddress, 1));
  EXPECT_TRUE(M.Faults().empty());
}

TEST_F(IoMmuModel, RefusesWhatThePlatformWouldRefuse) {
  IOMMU_PROTOCOL *Iommu = Protocol();
  UINT8 *Private = Page();
  UINTN Bytes = 16;
  EFI_PHYSICAL_ADDRESS Device = 0;
  VOID *Mapping = nullptr;
  // A common buffer is shared in place, which works only for memory that came from AllocateBuffer.
  EXPECT_EQ(
      Iommu->Map(Iommu, EfiPciOperationBusMasterCommonBuffer64, Private, &Bytes, &Device, &Mapping),
      EFI_UNSUPPORTED);
  VOID *Host = nullptr;
  // The two refusals differ: a memory type that is not accepted gives EFI_INVALID_PARAMETER, an
  // attribute that is not accepted gives EFI_UNSUPPORTED.
  EXPECT_EQ(Iommu->AllocateBuffer(Iommu, AllocateAnyPages, EfiACPIMemoryNVS, 1, &Host, 0),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Iommu->AllocateBuffer(Iommu, AllocateAnyPages, EfiBootServicesData, 1, &Host, 0x1),
            EFI_UNSUPPORTED);
  // The refusals so far are plain status returns. Freeing a page that AllocateBuffer never handed
  // out is also recorded as a fault, so a test notices it even if the caller ignores the status.
  EXPECT_TRUE(M.Faults().empty());
  EXPECT_EQ(Iommu->FreeBuffer(Iommu, 1, Private), EFI_INVALID_PARAMETER);
  EXPECT_EQ(M.Faults().size(), 1u);
}

TEST_F(IoMmuModel, ReportsTheMappedByteCountATestAsksFor) {
  IOMMU_PROTOCOL *Iommu = Protocol();
  UINT8 *Buffer = Page();
  // The first argument picks the Map call, counted from one, and the second is the byte count it
  // reports back: 10 for the first map, 100 for the second.
  M.Iommu.ReportMappedBytes(1, 10);
  M.Iommu.ReportMappedBytes(2, 100);
  UINTN Short = 64, Long = 64;
  EFI_PHYSICAL_ADDRESS Device = 0;
  VOID *First = nullptr, *Second = nullptr;
  ASSERT_EQ(Iommu->Map(Iommu, EfiPciOperationBusMasterWrite64, Buffer, &Short, &Device, &First),
            EFI_SUCCESS);
  EXPECT_EQ(Short, 10u);
  // Of the 64 bytes asked for, the mapping covers the 10 it reported, so an access of 11 is
  // already too long.
  EXPECT_EQ(M.Iommu.DeviceAccess(Device, 11), nullptr) << "covers only what it reports";
  ASSERT_EQ(Iommu->Map(Iommu, EfiPciOperationBusMasterWrite64, Buffer, &Long, &Device, &Second),
            EFI_SUCCESS);
  EXPECT_EQ(Long, 100u);
  // Here the report of 100 exceeds the request, and the request sets the limit: 65 is one byte
  // past the 64 asked for.
  EXPECT_EQ(M.Iommu.DeviceAccess(Device, 65), nullptr) << "but never more than was asked";
}

// Drives the DMA engine as a driver would: fill in the record with WriteRecord, hand over its
// address with Start, then look at Control. No IOMMU is installed by default, so the engine
// reaches the page directly.
class FwCfgDmaEngine : public ::testing::Test {
protected:
  FwCfgDmaEngine() {
    M.FwCfg.SetFeatures(sim::FwCfgDevice::kFeatureTraditional | sim::FwCfgDevice::kFeatureDma);
    Key = M.FwCfg.AddFile("etc/data", std::vector<UINT8>{1, 2, 3, 4, 5, 6});
    EFI_PHYSICAL_ADDRESS Address = 0;
    EXPECT_EQ(M.Memory.AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, Address),
              EFI_SUCCESS);
    // Both share one page. The record takes 16 bytes at its start, and the data begins at offset
    // 64, so a transfer does not overwrite its own record.
    Record = reinterpret_cast<UINT8 *>(Address);
    Data = Record + 64;
  }

  // Lays the record out byte by byte in big-endian order: control at offset 0, length at 4,
  // address at 8. A length of 8 becomes 00 00 00 08 in bytes 4 to 7.
  void WriteRecord(UINT32 Control, UINT32 Length, UINT64 Address) {
    for (unsigned Index = 0; Index < 4; Index++) {
      Record[Index] = static_cast<UINT8>(Control >> (24 - 8 * Index));
      Record[4 + Index] = static_cast<UINT8>(Length >> (24 - 8 * Index));
    }
    for (unsigned Index = 0; Index < 8; Index++) {
      Record[8 + Index] = static_cast<UINT8>(Address >> (56 - 8 * Index));
    }
  }

  // The record must be complete before this call. The high half of its address goes first because
  // writing the low half at 0x518 starts the transfer. Both halves are swapped since the registers
  // are big-endian: a low half of 0x12345000 is passed as 0x00503412.
  void Start() {
    const auto Address = reinterpret_cast<UINT64>(Record);
    M.Ports.Out(0x514, 4, SwapBytes32(static_cast<UINT32>(Address >> 32)));
    M.Ports.Out(0x518, 4, SwapBytes32(static_cast<UINT32>(Address)));
  }

  // The engine reports through the record's own control word: 0 once it has finished, the error
  // bit after a failure, and the request unchanged while it is pending.
  UINT32 Control() const { return static_cast<UINT32>(ReadBigEndian(Record, 4)); }

  sim::Machine M;
  UINT16 Key = 0;
  UINT8 *Record = nullptr;
  UINT8 *Data = nullptr;
};

TEST_F(FwCfgDmaEngine, SelectsReadsAndClearsControl) {
  // With the select bit set, the upper 16 bits of the control word name the item, so one transfer
  // both selects the file and reads it.
  WriteRecord((UINT32{Key} << 16) | sim::FwCfgDmaDevice::kControlSelect |
                  sim::FwCfgDmaDevice::kControlRead,
              8, reinterpret_cast<UINT64>(Data));
  Start();
  EXPECT_EQ(Control(), 0u);
  // The file has 6 bytes and 8 were asked for: the rest is filled with zeros, and this is not an
  // error.
  EXPECT_EQ(std::vector<UINT8>(Data, Data + 8), (std::vector<UINT8>{1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_EQ(M.FwCfg.SelectedKey(), Key);
}

TEST_F(FwCfgDmaEngine, SkipMovesThePositionWithoutWriting) {
  // Selecting through the port puts the position at the start of the file. The transfers below
  // leave out the select bit, so they carry on from there.
  M.FwCfg.PortWrite(0x510, 2, Key);
  std::memset(Data, 0xEE, 8);
  WriteRecord(sim::FwCfgDmaDevice::kControlSkip, 4, reinterpret_cast<UINT64>(Data));
  Start();
  EXPECT_EQ(Control(), 0u);
  EXPECT_EQ(Data[0], 0xEE);
  // The skip moved the position from 0 to 4, so this read returns the fifth and sixth bytes.
  WriteRecord(sim::FwCfgDmaDevice::kControlRead, 2, reinterpret_cast<UINT64>(Data));
  Start();
  EXPECT_EQ(std::vector<UINT8>(Data, Data + 2), (std::vector<UINT8>{5, 6}));
}

TEST_F(FwCfgDmaEngine, InjectedFailureWritesHalfAndSetsTheErrorBit) {
  M.FwCfg.PortWrite(0x510, 2, Key);
  M.FwCfg.FailTransfer(1);
  std::memset(Data, 0xEE, 8);
  WriteRecord(sim::FwCfgDmaDevice::kControlRead, 6, reinterpret_cast<UINT64>(Data));
  Start();
  EXPECT_EQ(Control(), sim::FwCfgDmaDevice::kControlError);
  // Half of the 6 bytes arrived before the failure, so a caller cannot assume that a failed
  // transfer left its buffer untouched.
  EXPECT_EQ(std::vector<UINT8>(Data, Data + 6), (std::vector<UINT8>{1, 2, 3, 0xEE, 0xEE, 0xEE}));
}

TEST_F(FwCfgDmaEngine, DelayedTransferFinishesAtTheChosenPause) {
  M.FwCfg.PortWrite(0x510, 2, Key);
  M.FwCfg.SetCompletionDelay(3);
  WriteRecord(sim::FwCfgDmaDevice::kControlRead, 2, reinterpret_cast<UINT64>(Data));
  Start();
  // Start returns with the transfer still pending, and the control word keeps the request. With a
  // delay of 3, two pauses change nothing and the third completes it.
  EXPECT_EQ(Control(), sim::FwCfgDmaDevice::kControlRead);
  M.NotePause();
  M.NotePause();
  EXPECT_EQ(Control(), sim::FwCfgDmaDevice::kControlRead);
  M.NotePause();
  EXPECT_EQ(Control(), 0u);
  EXPECT_EQ(Data[1], 2);
}

TEST_F(FwCfgDmaEngine, WithAnIommuPrivateMemoryIsOutOfReach) {
  // Once the protocol is installed, the engine reaches memory through it. The record lies in
  // private memory and was never mapped, so even fetching it fails and the control word cannot
  // report an error.
  ASSERT_EQ(M.Iommu.Install(M.Firmware), EFI_SUCCESS);
  WriteRecord(sim::FwCfgDmaDevice::kControlRead, 2, reinterpret_cast<UINT64>(Data));
  Start();
  EXPECT_EQ(Control(), sim::FwCfgDmaDevice::kControlRead) << "the device never saw the record";
  ASSERT_EQ(M.Faults().size(), 1u);
  EXPECT_NE(M.Faults()[0].find("out of the device's reach"), std::string::npos);
}

TEST_F(FwCfgDmaEngine, DmaPortsAreAbsentWithoutTheFeature) {
  M.FwCfg.SetFeatures(sim::FwCfgDevice::kFeatureTraditional);
  Start();
  // Start writes two ports, 0x514 and 0x518, and each write faults.
  EXPECT_EQ(M.Faults().size(), 2u);
}

} // namespace
