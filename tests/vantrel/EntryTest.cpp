// SPDX-License-Identifier: BSD-2-Clause
// The driver entry: its order of steps, the protocol it publishes, and its checks.
#include "VantrelMachine.h"

#include "GetVbtData.h"

#include <string>

namespace {

using sim::PortBus;
using vantrel_test::VantrelMachine;

class Entry : public VantrelMachine {};

TEST_F(Entry, PublishesTheProtocolOnItsImageHandle) {
  InstallPcd();
  EFI_HANDLE Image = M.Firmware.NewImageHandle();
  // Starts as an error, so that a run that did not set it could not pass for a success.
  EFI_STATUS Status = EFI_LOAD_ERROR;
  ASSERT_TRUE(M.Run([&] { Status = VantrelEntryPoint(Image, &M.Firmware.SystemTable); }));
  EXPECT_EQ(Status, EFI_SUCCESS);
  auto *Protocol = static_cast<VANTREL_PROTOCOL *>(M.Firmware.FindProtocol(gVantrelProtocolGuid));
  ASSERT_NE(Protocol, nullptr);
  EXPECT_EQ(Protocol, &mVantrelProtocol);
  EXPECT_EQ(Protocol->Revision, 1u);
  EXPECT_EQ(Protocol->ReportUnsupported(), EFI_UNSUPPORTED);
  EXPECT_EQ(Protocol->GetVbtData, &GetVbtData);
  ASSERT_EQ(M.Calls.Of("InstallMultipleProtocolInterfaces").size(), 1u);
  const sim::CallLog::Call Install = M.Calls.Of("InstallMultipleProtocolInterfaces")[0];
  EXPECT_EQ(Install.Outputs, std::vector<UINT64>{reinterpret_cast<UINT64>(Image)});
  ASSERT_EQ(Install.Arguments.size(), 3u) << "one GUID and interface pair";
  EXPECT_EQ(Install.Arguments[2], reinterpret_cast<UINT64>(&mVantrelProtocol));
  EXPECT_EQ(gImageHandle, Image);
  EXPECT_EQ(gST, &M.Firmware.SystemTable);
  EXPECT_EQ(gBS, &M.Firmware.BootServices);
  EXPECT_EQ(gRT, &M.Firmware.RuntimeServices);
  EXPECT_EQ(Serial(), "") << "a good start is silent";
}

TEST_F(Entry, SetsUpTheUartFirstAndReadsTheGuestByteOnce) {
  // This host bridge selects the configuration ports, which is why mPciExpressAccess stays off
  // below.
  InstallPcd(sim::PcdProtocol::kI440fxHostBridge);
  EXPECT_EQ(Start(), EFI_SUCCESS);
  using K = PortBus::Kind;
  // Bit 7 of port 0x3FB (set in 0x87) turns 0x3F8 and 0x3F9 into the divisor latch. The divisor 1
  // goes in high byte first, and 0x07 clears the bit again so that 0x3F8 carries data. The log is
  // compared whole, so the start touches no other port.
  EXPECT_EQ(M.Ports.Log(), (std::vector<PortBus::Access>{{K::Out, 0x3FB, 1, 0x87, 1},
                                                         {K::Out, 0x3F9, 1, 0x00, 1},
                                                         {K::Out, 0x3F8, 1, 0x01, 1},
                                                         {K::Out, 0x3FB, 1, 0x07, 1}}));
  EXPECT_EQ(M.CcGuestType.Reads(), 1u);
  // The way to reach configuration space is chosen before the protocol is installed, so no caller
  // can find GetVbtData while that choice is still open.
  EXPECT_EQ(M.Calls.Sequence(), (std::vector<std::string>{"LocateProtocol", "Pcd.Get16", "SetMem",
                                                          "InstallMultipleProtocolInterfaces"}));
  EXPECT_FALSE(mPciExpressAccess);
}

TEST_F(Entry, InTdxGuestTheUartIsSetUpThroughTheHypervisor) {
  M.MakeTdxGuest();
  InstallPcd();
  EXPECT_EQ(Start(), EFI_SUCCESS);
  // The same four register writes as in a plain guest, each now a request to the hypervisor.
  EXPECT_EQ(M.Tdx.VmCalls(sim::TdxModule::kVmCallIo).size(), 4u);
  EXPECT_EQ(M.Uart.Divisor(), 1);
  EXPECT_EQ(M.CcGuestType.Reads(), 1u);
  EXPECT_TRUE(mPciExpressAccess);
}

TEST_F(Entry, InstallErrorIsTheResult) {
  InstallPcd();
  M.Calls.FailNth("InstallMultipleProtocolInterfaces", 1, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Start(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Serial(), "") << "no message";
  EXPECT_EQ(M.Firmware.FindProtocol(gVantrelProtocolGuid), nullptr);
}

// No PCD protocol is installed here, so the lookup gives Not Found and the assertion stops the
// machine: Run returns false and the protocol is not published.
TEST_F(Entry, MissingDatabaseStopsWithTheStatusAssertion) {
  EFI_HANDLE Image = M.Firmware.NewImageHandle();
  EXPECT_FALSE(M.Run([&] { VantrelEntryPoint(Image, &M.Firmware.SystemTable); }));
  // The text is checked as a head and a tail because a source line number stands between them,
  // which shifts with edits to that file.
  std::string Head = "\r\nASSERT_EFI_ERROR (Status = Not Found)\r\n"
                     "ASSERT [Vantrel] Vantrel/support/PciConfigAccess.cpp(";
  std::string Tail = "): !(((INTN)(RETURN_STATUS)(Status)) < 0)\r\n";
  std::string Text = Serial();
  // Has to come before the substr calls: with a text shorter than Tail the subtraction would wrap
  // and substr would throw.
  ASSERT_GT(Text.size(), Head.size() + Tail.size()) << Text;
  EXPECT_EQ(Text.substr(0, Head.size()), Head) << Text;
  EXPECT_EQ(Text.substr(Text.size() - Tail.size()), Tail) << Text;
  EXPECT_EQ(M.Firmware.FindProtocol(gVantrelProtocolGuid), nullptr);
}

struct MissingCase {
  const char *Name;
  bool NullImage;
  bool NullSystemTable;
  bool NullBootServices;
  bool NullRuntimeServices;
  // The failed expression as the assertion prints it, with NULL already expanded to ((void *) 0).
  const char *Description;
};

void PrintTo(const MissingCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class MissingTable : public VantrelMachine, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingTable, StopsWithItsAssertionBeforeAnyService) {
  InstallPcd();
  const MissingCase &Case = GetParam();
  // Edits a copy, so that the machine's own table keeps its pointers.
  EFI_SYSTEM_TABLE Table = M.Firmware.SystemTable;
  if (Case.NullBootServices) {
    Table.BootServices = nullptr;
  }
  if (Case.NullRuntimeServices) {
    Table.RuntimeServices = nullptr;
  }
  EFI_HANDLE Image = Case.NullImage ? nullptr : M.Firmware.NewImageHandle();
  EFI_SYSTEM_TABLE *Passed = Case.NullSystemTable ? nullptr : &Table;
  EXPECT_FALSE(M.Run([&] { VantrelEntryPoint(Image, Passed); }));
  std::string Head = "ASSERT [Vantrel] Vantrel/Vantrel.cpp(";
  std::string Tail = std::string("): ") + Case.Description + "\r\n";
  std::string Text = Serial();
  ASSERT_GT(Text.size(), Head.size() + Tail.size()) << Text;
  EXPECT_EQ(Text.substr(0, Head.size()), Head) << Text;
  EXPECT_EQ(Text.substr(Text.size() - Tail.size()), Tail) << Text;
  // The pointers have to be tested before the first service is called through them, so the log of
  // calls must still be empty.
  EXPECT_TRUE(M.Calls.All().empty());
}

// Each row nulls one pointer and leaves the others valid, so that no other check can be the one
// that stops the entry.
INSTANTIATE_TEST_SUITE_P(
    Tables, MissingTable,
    ::testing::Values(
        MissingCase{"ImageHandle", true, false, false, false, "gImageHandle != ((void *) 0)"},
        MissingCase{"SystemTable", false, true, false, false, "gST != ((void *) 0)"},
        MissingCase{"BootServices", false, false, true, false, "gBS != ((void *) 0)"},
        MissingCase{"RuntimeServices", false, false, false, true, "gRT != ((void *) 0)"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
