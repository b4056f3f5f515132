// SPDX-License-Identifier: BSD-2-Clause
// Port, MMIO and PCI configuration access: plain guests, the TDX rule, and the choice between
// the configuration ports and the ECAM window.
#include "VantrelMachine.h"

#include "support/DebugOutput.h"
#include "support/DeviceAccess.h"

#include <cstring>

namespace {

using sim::PortBus;
using sim::TdxModule;
using vantrel_test::VantrelMachine;

constexpr UINT32 kAsls = 0x7A5B1000;
// The ECAM address of bus 0, device 2, function 0, register 0xFC: 0xE0000000 + (2 << 15) + 0xFC =
// 0xE00100FC. The configuration ports select the same register with 0x80000000 | (2 << 11) | 0xFC
// = 0x800010FC.
constexpr UINT64 kAslsEcam = 0xE00100FC;

// Copies both records into arrays and compares them slot by slot, so that a mismatch names its
// register. This needs CPU_REGISTERS to begin with fifteen 8-byte registers in the order of Names;
// a change to its layout must be followed here.
void ExpectRegisters(const CPU_REGISTERS &Got, const CPU_REGISTERS &Want) {
  const char *Names[] = {"RAX", "RBX", "RCX", "RDX", "RSI", "RDI", "RBP", "R8",
                         "R9",  "R10", "R11", "R12", "R13", "R14", "R15"};
  UINT64 GotValues[15];
  UINT64 WantValues[15];
  std::memcpy(GotValues, &Got, sizeof(GotValues));
  std::memcpy(WantValues, &Want, sizeof(WantValues));
  for (int Index = 0; Index < 15; Index++) {
    EXPECT_EQ(GotValues[Index], WantValues[Index]) << Names[Index];
  }
}

class DeviceAccess : public VantrelMachine {
protected:
  DeviceAccess() { Igd->Poke(0xFC, 4, kAsls); }

  // A halted machine fails the check here without ending the test; the caller then gets the 0 that
  // Value began with, which differs from kAsls.
  UINT32 ReadAsls() {
    UINT32 Value = 0;
    EXPECT_TRUE(M.Run([&] { Value = PciConfigRead32(0, 2, 0, 0xFC); })) << M.HaltReason();
    return Value;
  }
};

// The first query caches the type, so the switch to TDX afterwards changes neither the answer nor
// the way ports are reached: all three accesses at port 0x80 land on the plain bus.
TEST_F(DeviceAccess, GuestTypeByteIsReadOnceForAllPortAccesses) {
  M.CcGuestType.Set(sim::CcGuestTypeByte::kAmdSev);
  EXPECT_EQ(GetCcGuestType(), sim::CcGuestTypeByte::kAmdSev);
  PortOut8(0x80, 1);
  PortIn8(0x80);
  M.CcGuestType.Set(sim::CcGuestTypeByte::kIntelTdx);
  PortOut32(0x80, 2);
  EXPECT_EQ(GetCcGuestType(), sim::CcGuestTypeByte::kAmdSev) << "a later change is not seen";
  EXPECT_EQ(M.CcGuestType.Reads(), 1u);
  EXPECT_EQ(M.Mmio.Log().front(), (sim::MmioBus::Access{0x80B000, 1, 1}));
  EXPECT_EQ(M.Ports.LogFor(0x80, 1).size(), 3u) << "type 1 uses plain IN and OUT";
}

struct LegacyCase {
  const char *Name;
  bool InterruptsBefore;
};

// GoogleTest finds this overload by argument type and shows the name in failure messages; without
// it the row would be dumped as raw bytes.
void PrintTo(const LegacyCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class LegacyConfigRead : public DeviceAccess, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(LegacyConfigRead, SavesAndRestoresTheAddressWithInterruptsOff) {
  // Stands for an address that other code had selected (device 1, register 0x10); it has to be
  // back in the register after the read.
  M.HostBridge.SetAddressRegister(0x80000810);
  M.Cpu.SetInterruptsEnabled(GetParam().InterruptsBefore);
  EXPECT_EQ(ReadAsls(), kAsls);
  using K = PortBus::Kind;
  // The order matters: the old address is read before 0x800010FC replaces it, and goes back only
  // after the data port has been read.
  std::vector<PortBus::Access> Expected = {{K::In, 0xCF8, 4, 0x80000810, 1},
                                           {K::Out, 0xCF8, 4, 0x800010FC, 1},
                                           {K::In, 0xCFC, 4, kAsls, 1},
                                           {K::Out, 0xCF8, 4, 0x80000810, 1}};
  EXPECT_EQ(M.Ports.LogFor(0xCF8, 8), Expected);
  // One entry for each of the four accesses. With interrupts on, a handler could change the
  // address between the select and the data read.
  EXPECT_EQ(M.HostBridge.InterruptsAtPortAccess(), std::vector<bool>(4, false));
  EXPECT_EQ(M.Cpu.InterruptsEnabled(), GetParam().InterruptsBefore);
  EXPECT_EQ(M.HostBridge.AddressRegister(), 0x80000810u);
  // The mask drops the low 28 bits, so a load anywhere from 0xE0000000 to 0xEFFFFFFF fails, while
  // the load of the guest type byte may be in the log.
  for (const sim::MmioBus::Access &Load : M.Mmio.Log()) {
    EXPECT_NE(Load.Address & ~0xFFFFFFFULL, 0xE0000000u) << "an ECAM load";
  }
}

INSTANTIATE_TEST_SUITE_P(InterruptFlag, LegacyConfigRead,
                         ::testing::Values(LegacyCase{"Enabled", true},
                                           LegacyCase{"Disabled", false}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(DeviceAccess, EcamReadIsOneLoadAndTouchesNoPort) {
  mPciExpressAccess = TRUE;
  // Gets the guest type cached before the log is cleared, so that its one-byte load cannot appear
  // beside the configuration load.
  GetCcGuestType();
  M.Mmio.ClearLog();
  EXPECT_EQ(ReadAsls(), kAsls);
  EXPECT_EQ(M.Mmio.Log(), (std::vector<sim::MmioBus::Access>{{kAslsEcam, 4, kAsls}}));
  EXPECT_TRUE(M.Ports.Log().empty());
  EXPECT_TRUE(M.Cpu.InterruptsEnabled());
}

struct SelectionCase {
  const char *Name;
  UINT16 HostBridge;
  BOOLEAN Ecam;
};

void PrintTo(const SelectionCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class AccessSelection : public VantrelMachine,
                        public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(AccessSelection, EcamExactlyForTheQ35HostBridge) {
  InstallPcd(GetParam().HostBridge);
  UseFirmware();
  ASSERT_TRUE(M.Run([] { SelectPciConfigAccess(); }));
  EXPECT_EQ(mPciExpressAccess, GetParam().Ecam);
  ASSERT_EQ(M.Calls.Of("Pcd.Get16").size(), 1u);
  EXPECT_EQ(M.Calls.Of("Pcd.Get16")[0].Arguments, std::vector<UINT64>{14});
  EXPECT_EQ(mPcd, &M.Pcd.Protocol);
}

// 0x29C1 differs from the Q35 value only in its lowest bit and 0x2900 shares only its high byte,
// so a comparison of the high byte alone would fail both rows.
INSTANTIATE_TEST_SUITE_P(HostBridges, AccessSelection,
                         ::testing::Values(SelectionCase{"Q35", 0x29C0, TRUE},
                                           SelectionCase{"I440fx", 0x1237, FALSE},
                                           SelectionCase{"Neighbour", 0x29C1, FALSE},
                                           SelectionCase{"HighByteOnly", 0x2900, FALSE}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class TdxAccess : public DeviceAccess {
protected:
  // A guest physical address width of 52 makes bit 51 the shared bit, which the MMIO tests below
  // rely on.
  TdxAccess() { M.MakeTdxGuest(52); }
};

TEST_F(TdxAccess, PortAccessesHandTheHypervisorExactlyTheirRegisters) {
  // The preset address gives the PortIn32 below a value that has to come from the register itself.
  M.HostBridge.SetAddressRegister(0x80000004);
  EXPECT_EQ(PortOut8(0x3F8, 0x41), 0x41);
  EXPECT_EQ(PortIn32(0xCF8), 0x80000004u);
  EXPECT_EQ(PortOut32(0xCF8, 0x800010FC), 0x800010FCu);
  EXPECT_EQ(PortIn8(0x3FD), 0x60);
  const std::vector<CPU_REGISTERS> &Calls = M.Tdx.Received();
  ASSERT_EQ(Calls.size(), 4u);
  // The arguments after 30 are the access size in bytes, 1 for a write or 0 for a read, the port
  // and the value; a read sends 0 as its value.
  ExpectRegisters(Calls[0], TdxModule::VmCallRegisters(30, 1, 1, 0x3F8, 0x41));
  ExpectRegisters(Calls[1], TdxModule::VmCallRegisters(30, 4, 0, 0xCF8, 0));
  ExpectRegisters(Calls[2], TdxModule::VmCallRegisters(30, 4, 1, 0xCF8, 0x800010FC));
  ExpectRegisters(Calls[3], TdxModule::VmCallRegisters(30, 1, 0, 0x3FD, 0));
  EXPECT_EQ(M.Uart.Text(), "A");
  EXPECT_EQ(M.HostBridge.AddressRegister(), 0x800010FCu);
}

struct FailedPortCase {
  const char *Name;
  UINT64 Leaf;   // where the failure is injected: the TDCALL itself (0) or the hypervisor
  UINT64 Status; // the failing status
};

void PrintTo(const FailedPortCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class FailedTdxPort : public TdxAccess, public ::testing::WithParamInterface<FailedPortCase> {
protected:
  // Arms one failure, which the next matching call uses up, so a test calls it again before each
  // access that should fail. A Leaf other than 0 selects the hypervisor's side.
  void Inject() {
    if (GetParam().Leaf == 0) {
      M.Tdx.FailLeaf(TdxModule::kLeafVmCall, GetParam().Status);
    } else {
      M.Tdx.FailVmCall(TdxModule::kVmCallIo, GetParam().Status);
    }
  }
};

// Each failed read makes two calls, the I/O request and then a halt request (12). When the halt
// returns, the read ends with 0 instead of asking again.
TEST_P(FailedTdxPort, InputAsksForAHaltAndReadsZero) {
  GetCcGuestType();
  // An idle UART answers 0x60 at this port, so the 0 expected below cannot be its line status.
  M.Uart.SetBusyReads(0);
  Inject();
  EXPECT_EQ(PortIn8(0x3FD), 0) << "no value the hypervisor did not give";
  Inject();
  EXPECT_EQ(PortIn32(0xCFC), 0u);
  std::vector<CPU_REGISTERS> Halts = M.Tdx.VmCalls(TdxModule::kVmCallHlt);
  ASSERT_EQ(Halts.size(), 2u);
  ExpectRegisters(Halts[0], TdxModule::VmCallRegisters(12, 0, 0, 0, 0));
  EXPECT_EQ(M.Tdx.VmCalls(TdxModule::kVmCallIo).size(), 2u) << "no retry";
}

// Two calls are received in all: the refused write, then the halt request. The byte does not reach
// the UART, yet the caller gets it back.
TEST_P(FailedTdxPort, OutputAsksForAHaltAndReturnsItsValue) {
  GetCcGuestType();
  Inject();
  EXPECT_EQ(PortOut8(0x3F8, 0x5A), 0x5A);
  EXPECT_EQ(M.Uart.Text(), "");
  std::vector<CPU_REGISTERS> Calls = M.Tdx.Received();
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].R11, TdxModule::kVmCallIo);
  ExpectRegisters(Calls[1], TdxModule::VmCallRegisters(12, 0, 0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedTdxPort,
                         ::testing::Values(FailedPortCase{"TdcallRefused", 0,
                                                          TdxModule::kOperandInvalid},
                                           FailedPortCase{"HypervisorRetry", 1, 1},
                                           FailedPortCase{"HypervisorInvalidOperand", 1,
                                                          TdxModule::kVmCallInvalidOperand}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// The shared bit is the top bit of the guest physical address width, bit Gpaw - 1: width 48 gives
// bit 47.
struct GpawCase {
  UINT8 Gpaw;
  UINT64 SharedBit;
};

// A UINT8 would be streamed as a character, 48 as '0', hence the conversion to unsigned.
void PrintTo(const GpawCase &Row, std::ostream *Out) {
  *Out << "GPAW " << unsigned{Row.Gpaw};
}

class SharedBit : public DeviceAccess, public ::testing::WithParamInterface<GpawCase> {};

// The first read asks for the width and keeps the mask, so the second sends its request without
// another VpInfo call. With width 48 the request carries the address 0x8000E00100FC.
TEST_P(SharedBit, EcamReadBecomesAnMmioRequestWithTheSharedBit) {
  M.MakeTdxGuest(GetParam().Gpaw);
  mPciExpressAccess = TRUE;
  EXPECT_EQ(ReadAsls(), kAsls);
  EXPECT_EQ(ReadAsls(), kAsls);
  std::vector<CPU_REGISTERS> Requests = M.Tdx.VmCalls(TdxModule::kVmCallMmio);
  ASSERT_EQ(Requests.size(), 2u);
  ExpectRegisters(Requests[0],
                  TdxModule::VmCallRegisters(48, 4, 0, kAslsEcam | GetParam().SharedBit, 0));
  ASSERT_EQ(M.Tdx.Calls(TdxModule::kLeafVpInfo).size(), 1u) << "GPAW is asked once";
  CPU_REGISTERS Info = {};
  Info.Rax = 1;
  ExpectRegisters(M.Tdx.Calls(TdxModule::kLeafVpInfo)[0], Info);
  EXPECT_EQ(mTdxSharedBitMask, GetParam().SharedBit);
  EXPECT_TRUE(M.Ports.LogFor(0xCF8, 8).empty());
}

INSTANTIATE_TEST_SUITE_P(Widths, SharedBit,
                         ::testing::Values(GpawCase{48, 1ULL << 47}, GpawCase{52, 1ULL << 51}),
                         [](const auto &Info) { return "Gpaw" + std::to_string(Info.param.Gpaw); });

// A failed query leaves the mask at 0 and not marked as known, so the read goes on with the plain
// address and the next read asks again. Two failures are armed; the third query succeeds, and its
// read carries bit 51.
TEST_F(TdxAccess, FailedVpInfoIsReportedForEveryReadAndAskedAgain) {
  mPciExpressAccess = TRUE;
  M.Tdx.FailLeaf(TdxModule::kLeafVpInfo, 0xC000010000000000ULL, 2);
  EXPECT_EQ(ReadAsls(), kAsls);
  EXPECT_EQ(ReadAsls(), kAsls);
  EXPECT_EQ(Serial(), "Failed call TDCALL_TDINFO. C000010000000000\r\n"
                      "Failed call TDCALL_TDINFO. C000010000000000\r\n");
  std::vector<CPU_REGISTERS> Requests = M.Tdx.VmCalls(TdxModule::kVmCallMmio);
  ASSERT_EQ(Requests.size(), 2u);
  EXPECT_EQ(Requests[0].R14, kAslsEcam) << "mask 0: the plain address";
  EXPECT_EQ(Requests[1].R14, kAslsEcam);
  EXPECT_FALSE(mTdxSharedBitMaskKnown);
  EXPECT_EQ(mTdxSharedBitMask, 0u);

  M.Uart.ClearText();
  EXPECT_EQ(ReadAsls(), kAsls);
  EXPECT_EQ(Serial(), "");
  EXPECT_EQ(M.Tdx.Calls(TdxModule::kLeafVpInfo).size(), 3u);
  EXPECT_EQ(M.Tdx.VmCalls(TdxModule::kVmCallMmio).back().R14, kAslsEcam | (1ULL << 51));
}

TEST_F(TdxAccess, RefusedMmioRequestFallsBackToADirectWideLoad) {
  mPciExpressAccess = TRUE;
  // Fills the four bytes after ASLS, so that the 8-byte load has a known upper half and a result
  // taken from the wrong half would fail.
  Igd->Poke(0x100, 4, 0x11223344);
  GetCcGuestType();
  M.Tdx.FailVmCall(TdxModule::kVmCallMmio, TdxModule::kVmCallInvalidOperand);
  M.Mmio.ClearLog();
  EXPECT_EQ(ReadAsls(), kAsls) << "the low 32 bits of the 64-bit load";
  ASSERT_EQ(M.Mmio.Log().size(), 1u);
  EXPECT_EQ(M.Mmio.Log()[0].Address, kAslsEcam) << "without the shared bit";
  EXPECT_EQ(M.Mmio.Log()[0].Width, 8);
  EXPECT_EQ(M.Mmio.Log()[0].Value, 0x112233447A5B1000ULL);
}

TEST_F(TdxAccess, EveryUartByteCostsALineStatusReadAndADataWrite) {
  const UINT8 Text[] = {'o', 'k'};
  // One busy answer follows a byte that was sent, so 'o' costs one status read and 'k' costs two,
  // the first of them busy.
  M.Uart.SetBusyReads(1);
  EXPECT_EQ(DebugUartWrite(Text, 2), 2u);
  EXPECT_EQ(M.Uart.Text(), "ok");
  std::vector<UINT64> Ports;
  for (const CPU_REGISTERS &Call : M.Tdx.VmCalls(TdxModule::kVmCallIo)) {
    Ports.push_back(Call.R14);
  }
  EXPECT_EQ(Ports, (std::vector<UINT64>{0x3FD, 0x3F8, 0x3FD, 0x3FD, 0x3F8}));
}

TEST_F(DeviceAccess, PlainGuestUartUsesInAndOut) {
  const UINT8 Text[] = {'o'};
  EXPECT_EQ(DebugUartWrite(Text, 1), 1u);
  using K = PortBus::Kind;
  EXPECT_EQ(M.Ports.LogFor(0x3F8, 8),
            (std::vector<PortBus::Access>{{K::In, 0x3FD, 1, 0x60, 1}, {K::Out, 0x3F8, 1, 'o', 1}}));
}

TEST_F(TdxAccess, TdxVmCallWritesItsResultOnlyOnSuccess) {
  M.Uart.SetBusyReads(0);
  // Neither 0 nor the UART's 0x60, so a write to Result by a failed call would show.
  UINT64 Result = 0x5555;
  M.Tdx.FailLeaf(TdxModule::kLeafVmCall, TdxModule::kOperandInvalid);
  EXPECT_EQ(TdxVmCall(30, 1, 0, 0x3FD, 0, &Result), TdxModule::kOperandInvalid);
  EXPECT_EQ(Result, 0x5555u);
  M.Tdx.FailVmCall(30, 1);
  EXPECT_EQ(TdxVmCall(30, 1, 0, 0x3FD, 0, &Result), 1u);
  EXPECT_EQ(Result, 0x5555u);
  EXPECT_EQ(TdxVmCall(30, 1, 0, 0x3FD, 0, &Result), 0u);
  EXPECT_EQ(Result, 0x60u);
  EXPECT_EQ(TdxVmCall(30, 1, 0, 0x3FD, 0, nullptr), 0u);
}

TEST_F(TdxAccess, TdxCallFillsItsRecordOnlyOnSuccess) {
  // Distinct starting values reveal a write on failure: Rcx must still be 1 after the refused
  // call, and becomes the width 52 after the good one.
  TDCALL_RESULT Record = {1, 2, 3, 4, 5, 6};
  M.Tdx.FailLeaf(TdxModule::kLeafVpInfo, 0x8000000000000001ULL);
  EXPECT_EQ(TdxCall(1, 7, 8, 9, &Record), 0x8000000000000001ULL);
  EXPECT_EQ(Record.Rcx, 1u);
  CPU_REGISTERS Sent = {};
  // The leaf goes in RAX and the three arguments in RCX, RDX and R8; the other registers are
  // expected to be 0.
  Sent.Rax = 1;
  Sent.Rcx = 7;
  Sent.Rdx = 8;
  Sent.R8 = 9;
  ExpectRegisters(M.Tdx.Received().back(), Sent);
  EXPECT_EQ(TdxCall(1, 0, 0, 0, &Record), 0u);
  EXPECT_EQ(Record.Rcx, 52u);
  EXPECT_EQ(Record.R8, (1ULL << 32) | 1);
  EXPECT_EQ(TdxCall(1, 0, 0, 0, nullptr), 0u);
}

} // namespace
