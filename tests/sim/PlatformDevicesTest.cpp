// SPDX-License-Identifier: BSD-2-Clause
// The UART, the PCI host bridge, QEMU's assigned IGD, the TDX module and the platform
// configuration database of the simulated machine, held to what their documentation promises.
#include "sim/Machine.h"
#include "sim/QemuIgd.h"

#include "Processor.h"

#include <gtest/gtest.h>

namespace {

using sim::TdxModule;

// Each test gets a fresh machine with one function at bus 0, device 2, function 0, and drives the
// simulated devices through the processor access functions, as a driver would.
class PlatformDevices : public ::testing::Test {
protected:
  PlatformDevices() {
    Igd = sim::PciConfigSpace::Make(0x8086, 0x3E92, 0x03, 0x00, 0x00);
    // The two marked dwords are neighbours, 0xFC and 0x100, on either side of the end of
    // conventional configuration space, so one 8-byte load can span both.
    Igd->Poke(0xFC, 4, 0x12345678);
    Igd->Poke(0x100, 4, 0xCAFEF00D); // extended configuration space
    M.Pci.Attach(0, 2, 0, Igd);
  }

  sim::Machine M;
  std::shared_ptr<sim::PciConfigSpace> Igd;
};

TEST_F(PlatformDevices, UartDivisorLatchAndTransmitter) {
  // Bit 7 of the line control register (DLAB) turns ports 0x3F8 and 0x3F9 into the divisor's low
  // and high bytes. It must be cleared again before 0x3F8 transmits.
  CpuOut8(0x3FB, 0x83);
  CpuOut8(0x3F8, 0x01);
  CpuOut8(0x3F9, 0x00);
  EXPECT_EQ(CpuIn8(0x3F8), 0x01) << "DLL reads back while DLAB is set";
  CpuOut8(0x3FB, 0x03);
  EXPECT_EQ(M.Uart.Divisor(), 1);
  CpuOut8(0x3F8, 'h');
  EXPECT_EQ(M.Uart.Text(), "h");
  // Each byte written now keeps the holding register full for two status reads. The early '!'
  // starts that count again: one busy read after 'i', then two more after '!' before bit 5
  // returns.
  M.Uart.SetBusyReads(2);
  CpuOut8(0x3F8, 'i');
  EXPECT_EQ(CpuIn8(0x3FD) & 0x20, 0);
  CpuOut8(0x3F8, '!');
  EXPECT_EQ(M.Uart.Overruns(), 1u) << "written while the holding register was full";
  EXPECT_EQ(CpuIn8(0x3FD) & 0x20, 0);
  EXPECT_EQ(CpuIn8(0x3FD) & 0x20, 0);
  EXPECT_EQ(CpuIn8(0x3FD) & 0x20, 0x20);
}

TEST_F(PlatformDevices, ConfigurationMechanismOne) {
  // Bits 30:24 and 1:0 are dropped, leaving the enable bit, bus 0, device 2 (0x1000 >> 11),
  // function 0 and register 0xFC.
  CpuOut32(0xCF8, 0xFF0010FF);
  EXPECT_EQ(CpuIn32(0xCF8), 0x800010FCu) << "reserved bits read as 0";
  EXPECT_EQ(CpuIn32(0xCFC), 0x12345678u);
  EXPECT_EQ(CpuIn16(0xCFE), 0x1234);
  CpuOut32(0xCF8, 0x000010FC);
  EXPECT_EQ(CpuIn32(0xCFC), 0xFFFFFFFFu) << "the enable bit is clear";
  CpuOut32(0xCF8, 0x800018FC);
  EXPECT_EQ(CpuIn32(0xCFC), 0xFFFFFFFFu) << "no function at device 3";
  // The log's last entry must be the read made with interrupts off, so no other configuration port
  // access may come between it and the check.
  CpuDisableInterrupts();
  CpuIn32(0xCF8);
  CpuEnableInterrupts();
  EXPECT_FALSE(M.HostBridge.InterruptsAtPortAccess().back());
}

TEST_F(PlatformDevices, EcamWindow) {
  // The offset into the window is device << 15 plus the register: device 2 gives 0x10000, device 3
  // gives 0x18000.
  EXPECT_EQ(CpuLoad32(0xE00100FC), 0x12345678u);
  EXPECT_EQ(CpuLoad32(0xE0010100), 0xCAFEF00Du) << "ECAM reaches extended space";
  EXPECT_EQ(CpuLoad64(0xE00100FC), 0xCAFEF00D12345678ULL);
  EXPECT_EQ(CpuLoad32(0xE00180FC), 0xFFFFFFFFu) << "no function at device 3";
  EXPECT_EQ(CpuLoad32(0xE00100FE), 0xFFFFFFFFu) << "misaligned";
  EXPECT_EQ(CpuLoad8(0x80B000), 0) << "an ordinary guest";
}

TEST_F(PlatformDevices, TdcallIsAnInvalidOpcodeOutsideATrustDomain) {
  CPU_REGISTERS Registers = {};
  // Run returns false because the fault ends the call before it completes.
  EXPECT_FALSE(M.Run([&] { CpuTdCall(&Registers); }));
  ASSERT_EQ(M.Faults().size(), 1u);
}

TEST_F(PlatformDevices, TdxModuleServesInfoPortsAndSharedMmio) {
  // With 48 address bits the shared bit is the top one, bit 47, which the MMIO request below sets.
  M.MakeTdxGuest(48);
  EXPECT_EQ(CpuLoad8(0x80B000), 2);
  CPU_REGISTERS Info = {};
  Info.Rax = TdxModule::kLeafVpInfo;
  CpuTdCall(&Info);
  EXPECT_EQ(Info.Rax, 0u);
  EXPECT_EQ(Info.Rcx & 0x3F, 48u);

  // The arguments are the exit reason (30 for port I/O, 48 for MMIO), size, direction (1 writes),
  // address and value. Rax carries the module's own status, R10 the host's answer and R11 the data
  // read.
  CPU_REGISTERS Out = TdxModule::VmCallRegisters(30, 1, 1, 0x3F8, 'x');
  CpuTdCall(&Out);
  EXPECT_EQ(Out.Rax, 0u);
  EXPECT_EQ(Out.R10, 0u);
  EXPECT_EQ(M.Uart.Text(), "x");

  CPU_REGISTERS Shared = TdxModule::VmCallRegisters(48, 4, 0, 0xE00100FC | (1ULL << 47), 0);
  CpuTdCall(&Shared);
  EXPECT_EQ(Shared.R10, 0u);
  EXPECT_EQ(Shared.R11, 0x12345678u);
  EXPECT_EQ(M.Mmio.Log().back().Address, 0xE00100FCu) << "the shared bit is stripped";

  CPU_REGISTERS Private = TdxModule::VmCallRegisters(48, 4, 0, 0xE00100FC, 0);
  CpuTdCall(&Private);
  EXPECT_EQ(Private.R10, TdxModule::kVmCallInvalidOperand) << "a private address is no device";
  EXPECT_EQ(Private.R11, 0u);
}

TEST_F(PlatformDevices, TdxModuleRefusesMalformedCallsAndHonoursInjections) {
  M.MakeTdxGuest();
  CPU_REGISTERS ExposesRax = TdxModule::VmCallRegisters(30, 1, 0, 0x3FD, 0);
  // Rcx is the mask of registers passed to the host, and bit 0 stands for Rax, which may not be
  // passed. The module itself refuses, so the error is in Rax and not in R10.
  ExposesRax.Rcx |= 1;
  CpuTdCall(&ExposesRax);
  EXPECT_EQ(ExposesRax.Rax, TdxModule::kOperandInvalid);

  CPU_REGISTERS Vendor = TdxModule::VmCallRegisters(30, 1, 0, 0x3FD, 0);
  // A nonzero R10 marks a call outside the standard set, which is refused through R10.
  Vendor.R10 = 1;
  CpuTdCall(&Vendor);
  EXPECT_EQ(Vendor.R10, TdxModule::kVmCallInvalidOperand);

  // The injection hits one call only: the first request below gets 1 in R10, and the identical one
  // after it succeeds.
  M.Tdx.FailVmCall(30, 1, 1);
  CPU_REGISTERS Retry = TdxModule::VmCallRegisters(30, 1, 0, 0x3FD, 0);
  CpuTdCall(&Retry);
  EXPECT_EQ(Retry.R10, 1u);
  CPU_REGISTERS Again = TdxModule::VmCallRegisters(30, 1, 0, 0x3FD, 0);
  CpuTdCall(&Again);
  EXPECT_EQ(Again.R10, 0u);
  EXPECT_EQ(Again.R11, 0x60u);
  // Refused and failed calls are recorded too, so all four requests count.
  EXPECT_EQ(M.Tdx.Received().size(), 4u);
  EXPECT_EQ(M.Tdx.VmCalls(30).size(), 4u);
}

TEST_F(PlatformDevices, PcdAnswersTokensItHoldsAndFaultsOthers) {
  ASSERT_EQ(M.Pcd.Install(M.Firmware.Protocols), EFI_SUCCESS);
  auto *Pcd = static_cast<PCD_PROTOCOL *>(M.Firmware.FindProtocol(gPcdProtocolGuid));
  ASSERT_EQ(Pcd, &M.Pcd.Protocol);
  EXPECT_EQ(Pcd->Get16(14), 0x29C0);
  EXPECT_TRUE(M.Faults().empty());
  // An unknown token yields 0 and one fault. The empty fault list just before ties that fault to
  // this read.
  EXPECT_EQ(Pcd->Get16(15), 0);
  EXPECT_EQ(M.Faults().size(), 1u);
}

// QEMU emulates the stolen-memory register of the IGD's generation; the other stays as the host's
// firmware locked it. Every write is logged all the same.
TEST(QemuIgd, OnlyTheRegisterOfTheGenerationTakesWrites) {
  // Generation 0 marks an ID that the IGD model does not know, for which neither register takes
  // writes.
  const struct {
    UINT16 DeviceId;
    unsigned Generation;
    bool Bdsm32, Bdsm64;
  } Cases[] = {
      {0x0102, 6, true, false},  {0x0F31, 7, true, false},  {0x22B0, 8, true, false},
      {0x3E92, 9, true, false},  {0x5A85, 9, true, false},  {0x4E71, 11, false, true},
      {0x4680, 12, false, true}, {0xB640, 12, false, true}, {0x64A0, 0, false, false},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.DeviceId);
    EXPECT_EQ(sim::QemuIgdGeneration(Case.DeviceId), Case.Generation);
    auto Igd = sim::MakeQemuIgd(Case.DeviceId, 0x038000);
    // The device ID fills the upper half and the vendor the lower: 0x4680 gives 0x46808086.
    EXPECT_EQ(Igd->Read(0x00, 4), (UINT32{Case.DeviceId} << 16) | 0x8086);
    EXPECT_EQ(Igd->Read(0x08, 4), 0x03800000u);
    // Three different values, so that one landing in the wrong register would show.
    Igd->Write(0x5C, 4, 0x7E000000);
    Igd->Write(0xC0, 4, 0x7D000000);
    Igd->Write(0xC4, 4, 0x1);
    EXPECT_EQ(Igd->Read(0x5C, 4), Case.Bdsm32 ? 0x7E000000u : 0u);
    EXPECT_EQ(Igd->Read(0xC0, 4), Case.Bdsm64 ? 0x7D000000u : 0u);
    EXPECT_EQ(Igd->Read(0xC4, 4), Case.Bdsm64 ? 1u : 0u);
    EXPECT_EQ(Igd->Writable(0x5C, 4), Case.Bdsm32);
    EXPECT_EQ(Igd->Writable(0xC0, 8), Case.Bdsm64);
    Igd->Write(0xFC, 4, 0x7C000000);
    EXPECT_EQ(Igd->Read(0xFC, 4), 0x7C000000u) << "ASLS is emulated for every IGD";
    // The count includes the writes that changed nothing: for 0x64A0 only the one at 0xFC took
    // effect, yet four are logged.
    EXPECT_EQ(Igd->Writes().size(), 4u);
  }
}

// An older QEMU release emulates another register, or none: the one the release's rules give.
TEST(QemuIgd, TheRegisterTheReleaseEmulatesTakesWrites) {
  const struct {
    const char *Name;
    UINT16 DeviceId;
    // This overrides the choice made from the device ID. An empty value means no register at all,
    // not the default: 0x3E92 then loses the 0x5C it otherwise has.
    std::optional<UINT32> Bdsm;
    bool Bdsm32, Bdsm64;
  } Cases[] = {
      {"generation 12 in 7.2's legacy mode", 0x4680, 0x5C, true, false},
      {"generation 9 in UPT mode before 10.0", 0x3E92, std::nullopt, false, false},
      {"generation 12 from 10.0", 0x4680, 0xC0, false, true},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    auto Igd = sim::MakeQemuIgd(Case.DeviceId, 0x030000, Case.Bdsm);
    EXPECT_EQ(Igd->Writable(0x5C, 4), Case.Bdsm32);
    EXPECT_EQ(Igd->Writable(0xC0, 8), Case.Bdsm64);
  }
}

} // namespace
