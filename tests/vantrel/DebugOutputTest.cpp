// SPDX-License-Identifier: BSD-2-Clause
// The UART, DiagPrint, DiagAssert and the status assertion, read off the serial line.
#include "VantrelMachine.h"

#include "support/DebugOutput.h"

#include <string>

namespace {

using sim::PortBus;
using vantrel_test::VantrelMachine;
using K = PortBus::Kind;

// Calls the debug output functions against a simulated UART and checks the exact order of port
// accesses as well as the text that arrives. Calls expected to spin run inside M.Run, which
// returns false for them, and the serial text is read afterwards. The class adds nothing to its
// base beyond a suite name.
class DebugOutput : public VantrelMachine {};

TEST_F(DebugOutput, UartInitWritesLineFormatAndDivisorOnly) {
  DebugUartInit();
  // Bit 0x80 in the first write opens the divisor latch, so the next two writes set the divisor's
  // high and low bytes. The last write closes the latch and keeps the line format; left open,
  // later characters would land in the divisor.
  EXPECT_EQ(M.Ports.Log(), (std::vector<PortBus::Access>{{K::Out, 0x3FB, 1, 0x87, 1},
                                                         {K::Out, 0x3F9, 1, 0x00, 1},
                                                         {K::Out, 0x3F8, 1, 0x01, 1},
                                                         {K::Out, 0x3FB, 1, 0x07, 1}}));
  EXPECT_EQ(M.Uart.Divisor(), 1) << "115,200 baud";
  EXPECT_EQ(M.Uart.LineControl(), 0x07);
  EXPECT_EQ(M.Uart.Text(), "") << "the divisor byte is no character";
}

TEST_F(DebugOutput, UartWriteWaitsForTheHoldingRegisterBeforeEveryByte) {
  M.Uart.SetBusyReads(3);
  const UINT8 Bytes[] = {'a', '\r', 'b'};
  EXPECT_EQ(DebugUartWrite(Bytes, 3), 3u);
  EXPECT_EQ(M.Uart.Text(), "a\rb");
  EXPECT_EQ(M.Uart.Overruns(), 0u);
  // The last field counts repeats of one access: three busy reads and the ready one make 4. The
  // first byte needs a single read, since the UART turns busy only after a byte is written.
  EXPECT_EQ(M.Ports.Log(), (std::vector<PortBus::Access>{{K::In, 0x3FD, 1, 0x60, 1},
                                                         {K::Out, 0x3F8, 1, 'a', 1},
                                                         {K::In, 0x3FD, 1, 0x60, 4},
                                                         {K::Out, 0x3F8, 1, '\r', 1},
                                                         {K::In, 0x3FD, 1, 0x60, 4},
                                                         {K::Out, 0x3F8, 1, 'b', 1}}));
  M.Ports.ClearLog();
  EXPECT_EQ(DebugUartWrite(nullptr, 0), 0u);
  EXPECT_TRUE(M.Ports.Log().empty()) << "Length 0 touches no port";
}

TEST_F(DebugOutput, DiagPrintSendsEveryLevelWithCrLf) {
  EXPECT_TRUE(DiagPrintEnabled());
  DiagPrint(DEBUG_LEVEL_ERROR, "brivok Vantrel %a: %d\n", "Here", -3);
  DiagPrint(DEBUG_LEVEL_INFO, "info 0x%x\n", 0x1000);
  DiagPrint(0, "none\n");
  EXPECT_EQ(Serial(), "brivok Vantrel Here: -3\r\ninfo 0x1000\r\nnone\r\n");
}

TEST_F(DebugOutput, DiagPrintCutsALongMessageAfter255Characters) {
  // The message has 301 characters with its line break, so the cut at 255 drops the break and no
  // CR LF is sent.
  std::string Long(300, 'x');
  Long += "\n";
  DiagPrint(DEBUG_LEVEL_ERROR, Long.c_str());
  EXPECT_EQ(Serial(), std::string(255, 'x')) << "cut, and without its line ending";
}

TEST_F(DebugOutput, DiagAssertReportsItsLineAndSpins) {
  // The false result comes from the machine stopping the endless loop once its pauses reach
  // kSpinLimit.
  EXPECT_FALSE(M.Run([] { DiagAssert("f", 12, "x"); }));
  EXPECT_EQ(Serial(), "ASSERT [Vantrel] f(12): x\r\n");
  EXPECT_NE(M.HaltReason().find("spin loop"), std::string::npos);
  EXPECT_GE(M.PauseCount(), sim::Machine::kSpinLimit);
}

TEST_F(DebugOutput, CheckMacroPassesTheSourceFileAndLine) {
  UINTN Line = 0;
  EXPECT_FALSE(M.Run([&] {
    // Must stand directly above the assertion, or the recorded number is not the assertion's line.
    // It also makes Line nonzero, so the check fails as intended.
    Line = __LINE__ + 1;
    DIAG_ASSERT(Line == 0, "the line is 0");
  }));
  EXPECT_EQ(Serial(), "ASSERT [Vantrel] tests/vantrel/DebugOutputTest.cpp(" + std::to_string(Line) +
                          "): the line is 0\r\n");
}

TEST_F(DebugOutput, StatusAssertionNamesTheStatusThenAsserts) {
  UINTN Line = 0;
  EXPECT_FALSE(M.Run([&] {
    Line = __LINE__ + 1;
    // DiagStatusIsNoError runs as the condition, so its own line with the status name is sent
    // before the ASSERT line.
    DIAG_ASSERT(DiagStatusIsNoError(EFI_NOT_FOUND), "!(((INTN)(RETURN_STATUS)(Status)) < 0)");
  }));
  EXPECT_EQ(Serial(), "\r\nASSERT_EFI_ERROR (Status = Not Found)\r\n"
                      "ASSERT [Vantrel] tests/vantrel/DebugOutputTest.cpp(" +
                          std::to_string(Line) + "): !(((INTN)(RETURN_STATUS)(Status)) < 0)\r\n");
}

TEST_F(DebugOutput, StatusAssertionLetsSuccessAndWarningsPass) {
  // EFI_ERROR_BIT - 1 is the largest value without the error bit, the edge of what must pass.
  for (EFI_STATUS Status : {EFI_SUCCESS, EFI_WARN_BUFFER_TOO_SMALL, EFI_ERROR_BIT - 1}) {
    EXPECT_TRUE(M.Run([&] { EXPECT_TRUE(DiagStatusIsNoError(Status)); })) << Status;
  }
  EXPECT_EQ(Serial(), "");
}

} // namespace
