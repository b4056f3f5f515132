// SPDX-License-Identifier: BSD-2-Clause
// Both drivers on one machine, loaded as firmware loads two images, each with its own module
// globals: Quorvel places the OpRegion from fw_cfg and writes ASLS, and Vantrel's GetVbtData
// follows ASLS to it and hands out the repaired VBT.
#include "Protocol/VantrelProtocol.h"
#include "TestPaths.h"
#include "fixtures/OpRegionBuilder.h"
#include "sim/ByteStrings.h"
#include "sim/LoadedImage.h"
#include "sim/Machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Loads both driver images into one simulated machine and checks that the OpRegion one of them
// places is found by the other through configuration register 0xFC. The fixture stocks fw_cfg and
// installs the PCD protocol before either entry point runs. Start and GetVbtData run driver code
// inside M.Run, so a halt fails the test with its reason. The two tests differ in when the IGD's
// PciIo is installed relative to the entry points.
std::string Hex(UINT32 Value) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%X", Value);
  return Text;
}

class BothDrivers : public ::testing::Test {
protected:
  BothDrivers() {
    M.FwCfg.AddFile("etc/igd-opregion", OpRegion);
    // 32 << 20 is 0x2000000, the stolen size the log lines below must show.
    M.FwCfg.AddFile("etc/igd-bdsm-size", sim::LittleEndianBytes(32ull << 20));
    M.Pcd.SetHostBridgeDeviceId(sim::PcdProtocol::kQ35HostBridge);
    EXPECT_EQ(M.Pcd.Install(M.Firmware.Protocols), EFI_SUCCESS);
  }

  EFI_STATUS Start(const sim::LoadedImage &Image, const char *Entry) {
    EFI_IMAGE_ENTRY_POINT Function = Image.Entry(Entry);
    EFI_HANDLE Handle = M.Firmware.NewImageHandle();
    // Starts as an error, so an entry point that halts before returning cannot pass for a success.
    EFI_STATUS Status = EFI_LOAD_ERROR;
    EXPECT_TRUE(M.Run([&] { Status = Function(Handle, &M.Firmware.SystemTable); }))
        << M.HaltReason();
    return Status;
  }

  // Adds the device without announcing it: the drivers see it once a test calls InstallPciIo,
  // which lets each test choose the moment.
  sim::PciIoDevice &AddIgd() {
    return M.AddPciIo({0, 0, 2, 0}, sim::PciConfigSpace::Make(0x8086, 0x3E92, 0x03, 0x00, 0x00));
  }

  EFI_STATUS GetVbtData(EFI_PHYSICAL_ADDRESS &Address, UINT32 &Size) {
    auto *Protocol = static_cast<VANTREL_PROTOCOL *>(M.Firmware.FindProtocol(gVantrelProtocolGuid));
    EXPECT_NE(Protocol, nullptr);
    if (Protocol == nullptr) {
      // EXPECT_NE does not stop the test, so this return keeps the null pointer from being used
      // below.
      return EFI_NOT_FOUND;
    }
    EFI_STATUS Status = EFI_LOAD_ERROR;
    EXPECT_TRUE(M.Run([&] { Status = Protocol->GetVbtData(&Address, &Size); })) << M.HaltReason();
    return Status;
  }

  // Members are destroyed in reverse order, so both images go while M still exists.
  std::vector<uint8_t> OpRegion = fixtures::MakeMailboxOpRegion(0x1000, 229);
  sim::Machine M;
  sim::LoadedImage Quorvel{QUORVEL_IMAGE};
  sim::LoadedImage Vantrel{VANTREL_IMAGE};
};

TEST_F(BothDrivers, VantrelHandsOutTheVbtOfTheOpRegionQuorvelPlaced) {
  sim::PciIoDevice &Igd = AddIgd();
  ASSERT_EQ(Start(Quorvel, "QuorvelEntryPoint"), EFI_SUCCESS);
  ASSERT_EQ(Start(Vantrel, "VantrelEntryPoint"), EFI_SUCCESS);

  EFI_PHYSICAL_ADDRESS Address = 0;
  UINT32 Size = 0;
  EXPECT_EQ(GetVbtData(Address, Size), EFI_UNSUPPORTED) << "no OpRegion before the IGD arrives";

  // Quorvel does its work during this call, in its arrival handler; before it, ASLS held nothing
  // for Vantrel to follow.
  ASSERT_TRUE(M.Run([&] { M.InstallPciIo(Igd); }));
  UINT32 Asls = Igd.Config->Read(0xFC, 4);
  ASSERT_NE(Asls, 0u) << "Quorvel wrote ASLS";
  EXPECT_EQ(M.Memory.Read(Asls, OpRegion.size()), OpRegion);
  EXPECT_EQ(M.Memory.TypeAt(Asls), EfiACPIMemoryNVS);

  ASSERT_EQ(GetVbtData(Address, Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 0x1000u);
  EXPECT_LT(Address, 0x100000000ULL);
  EXPECT_EQ(M.Memory.TypeAt(Address), EfiReservedMemoryType);
  // The VBT lies at 0x400 in the OpRegion and is 0x1000 bytes long, hence the end at 0x1400.
  std::vector<uint8_t> Expected(OpRegion.begin() + 0x400, OpRegion.begin() + 0x1400);
  // Taking the byte sum off the checksum byte brings the sum to 0 modulo 256. With a sum of 0x35
  // and a checksum of 0x10, the new byte is 0xDB, and 0x35 - 0x10 + 0xDB = 0x100.
  Expected[0x1A] = static_cast<uint8_t>(Expected[0x1A] - fixtures::ByteSum(Expected, 0x1000));
  EXPECT_EQ(M.Memory.Read(Address, 0x1000), Expected);
  EXPECT_EQ(fixtures::ByteSum(Expected, 0x1000), 0);
  // Both drivers' lines share the port, each driver's in its own form.
  EXPECT_EQ(M.Uart.Text(),
            "brivok Quorvel QuorvelEntryPoint: OpRegion size 0x2000 stolen size 0x2000000\r\n"
            "brivok Quorvel OnPciIoArrival: 0000:00:02.0 8086:3e92 class 0x030000\r\n"
            "brivok Quorvel OnPciIoArrival: 0000:00:02.0 OpRegion copy at " +
                Hex(Asls) +
                " size 0x2000, ASLS 0xFC written\r\n"
                "brivok Quorvel OnPciIoArrival: 0000:00:02.0 stolen memory at " +
                Hex(Igd.Config->Read(0x5C, 4)) +
                " size 0x2000000, BDSM 0x5C written\r\n"
                "brivok Vantrel GetVbtData: VBT Version 229 size 0x1000\r\n");
  EXPECT_TRUE(M.Faults().empty());
}

// The IGD's arrival is over before Quorvel starts, so this fails if Quorvel handles nothing but
// later arrivals.
TEST_F(BothDrivers, OrderOfTheEntriesDoesNotMatter) {
  ASSERT_EQ(Start(Vantrel, "VantrelEntryPoint"), EFI_SUCCESS);
  sim::PciIoDevice &Igd = AddIgd();
  ASSERT_TRUE(M.Run([&] { M.InstallPciIo(Igd); }));
  ASSERT_EQ(Start(Quorvel, "QuorvelEntryPoint"), EFI_SUCCESS) << "finds the IGD already there";
  EFI_PHYSICAL_ADDRESS Address = 0;
  UINT32 Size = 0;
  ASSERT_EQ(GetVbtData(Address, Size), EFI_SUCCESS);
  EXPECT_EQ(Size, 0x1000u);
  EXPECT_TRUE(M.Faults().empty());
}

} // namespace
