// SPDX-License-Identifier: BSD-2-Clause
// Quorvel's report on the first serial port: the line formatter, the UART writer that leaves the
// firmware's set-up alone, and the handler's lines byte for byte, in every kind of guest.
#include "QuorvelFixture.h"

#include "Igd.h"
#include "ReportLine.h"
#include "sim/QemuIgd.h"

namespace quorvel_test {
namespace {

using Access = sim::PortBus::Access;
using Kind = sim::PortBus::Kind;

constexpr char kHandler[] = "brivok Quorvel OnPciIoArrival: ";

// Every "{ASLS}" and "{BDSM}" in Text becomes the address the device holds there.
std::string WithAddresses(std::string Text, const sim::PciIoDevice &Igd, UINT32 BdsmOffset) {
  auto Replace = [&](const std::string &Mark, UINT32 Value) {
    char Hex[16];
    std::snprintf(Hex, sizeof(Hex), "0x%X", Value);
    for (size_t At = Text.find(Mark); At != std::string::npos; At = Text.find(Mark)) {
      Text.replace(At, Mark.size(), Hex);
    }
  };
  Replace("{ASLS}", Igd.Config->Read(IGD_ASLS_OFFSET, 4));
  Replace("{BDSM}", Igd.Config->Read(BdsmOffset, 4));
  return Text;
}

class Report : public QuorvelTest {
protected:
  // The line a REPORT_LINE built by Build sends, as the UART received it.
  template <typename Builder>
  std::string Sent(Builder &&Build) {
    M.Uart.ClearText();
    EXPECT_TRUE(M.Run([&] {
      REPORT_LINE Line("Op");
      Build(Line);
      Line.Send();
    }));
    return M.Uart.Text();
  }
};

TEST_F(Report, NumbersAndTextAsTheLinesWriteThem) {
  EXPECT_EQ(Sent([](REPORT_LINE &L) { L.Text("a ").Text("").Text("b"); }),
            "brivok Quorvel Op: a b\r\n");
  EXPECT_EQ(Sent([](REPORT_LINE &L) { L.Hex(0).Text(" ").Hex(0xFC).Text(" ").Hex(~0ULL); }),
            "brivok Quorvel Op: 0x0 0xFC 0xFFFFFFFFFFFFFFFF\r\n");
  EXPECT_EQ(Sent([](REPORT_LINE &L) { L.Digits(0x2, 2).Text(" ").Digits(0x9BC8, 4); }),
            "brivok Quorvel Op: 02 9bc8\r\n");
  EXPECT_EQ(Sent([](REPORT_LINE &L) { L.Digits(0x12345, 4).Text(" ").Digits(0x1, 18); }),
            "brivok Quorvel Op: 2345 000000000000000001\r\n")
      << "only the low digits of a larger value; zeros beyond 64 bits";
  EXPECT_EQ(Sent([](REPORT_LINE &L) { L.Decimal(0).Text(" ").Decimal(~0ULL); }),
            "brivok Quorvel Op: 0 18446744073709551615\r\n");
  EXPECT_EQ(Sent([](REPORT_LINE &L) {
              L.Status(EFI_OUT_OF_RESOURCES).Text(" ").Status(EFI_DEVICE_ERROR);
            }),
            "brivok Quorvel Op: 9 7\r\n");
}

TEST_F(Report, OverlongLineKeepsItsStartAndItsEnd) {
  const std::string Long(300, 'x');
  const std::string Line = Sent([&](REPORT_LINE &L) { L.Text(Long.c_str()).Hex(0xABC); });
  EXPECT_EQ(Line, "brivok Quorvel Op: " + std::string(158 - 19, 'x') + "\r\n");
}

// The firmware set the UART up; Quorvel only waits for the holding register before each byte.
TEST_F(Report, WaitsForTheTransmitterAndLeavesTheLineFormatAlone) {
  M.Uart.SetBusyReads(2);
  const UINT8 LineControl = M.Uart.LineControl();
  const UINT16 Divisor = M.Uart.Divisor();
  M.Ports.ClearLog();
  ASSERT_TRUE(M.Run([] { SerialPortWrite("ok", 2); }));
  EXPECT_EQ(M.Uart.Text(), "ok");
  EXPECT_EQ(M.Uart.Overruns(), 0u);
  EXPECT_EQ(M.Uart.BusyReadsSeen(), 2u);
  // Line status reads and holding register writes only, one write per byte.
  std::string Written;
  for (const Access &Entry : M.Ports.Log()) {
    if (Entry.Direction == Kind::Out) {
      EXPECT_EQ(Entry.Port, 0x3F8);
      Written.push_back(static_cast<char>(Entry.Value));
    } else {
      EXPECT_EQ(Entry, (Access{Kind::In, 0x3FD, 1, Entry.Value, Entry.Count}));
    }
  }
  EXPECT_EQ(Written, "ok");
  EXPECT_EQ(M.Uart.LineControl(), LineControl);
  EXPECT_EQ(M.Uart.Divisor(), Divisor);
}

struct LinesCase {
  const char *Name;
  UINT16 DeviceId;
  const char *FailService; // a boot service or "PciIo.<member>" of the IGD; null for none
  unsigned Nth;
  std::vector<std::string> Lines; // after the entry's line, each after kHandler
};

void PrintTo(const LinesCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class HandlerLines : public Report, public ::testing::WithParamInterface<LinesCase> {};

// The recognised device, then one line for each step: what it placed and which register took
// it, or what failed.
TEST_P(HandlerLines, OneLinePerStep) {
  const LinesCase &Case = GetParam();
  sim::PciIoDevice &Igd = AddIgd(Case.DeviceId);
  Install(Igd);
  AddOpRegion(0x2345);
  AddBdsmSize(64 << 20);
  if (Case.FailService != nullptr) {
    const std::string Service = Case.FailService;
    if (Service.starts_with("PciIo.")) {
      Igd.FailMember(Service.substr(6), Case.Nth, EFI_DEVICE_ERROR);
    } else {
      M.Calls.FailNth(Service, Case.Nth, EFI_OUT_OF_RESOURCES);
    }
  }
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  std::string Expected = "brivok Quorvel QuorvelEntryPoint: OpRegion size 0x2345 stolen size "
                         "0x4000000\r\n";
  for (const std::string &Line : Case.Lines) {
    Expected += kHandler + Line + "\r\n";
  }
  const UINT32 BdsmOffset = Case.DeviceId == 0x3E92 ? IGD_BDSM_OFFSET : IGD_BDSM64_OFFSET;
  EXPECT_EQ(M.Uart.Text(), WithAddresses(Expected, Igd, BdsmOffset));
}

const LinesCase kLinesCases[] = {
    {"Generation9",
     0x3E92,
     nullptr,
     0,
     {"0000:00:02.0 8086:3e92 class 0x030000",
      "0000:00:02.0 OpRegion copy at {ASLS} size 0x2345, ASLS 0xFC written",
      "0000:00:02.0 stolen memory at {BDSM} size 0x4000000, BDSM 0x5C written"}},
    {"Generation12",
     0x4680,
     nullptr,
     0,
     {"0000:00:02.0 8086:4680 class 0x030000",
      "0000:00:02.0 OpRegion copy at {ASLS} size 0x2345, ASLS 0xFC written",
      "0000:00:02.0 stolen memory at {BDSM} size 0x4000000, BDSM 0xC0 written"}},
    {"OpRegionAllocationFails",
     0x4680,
     "AllocatePages",
     1,
     {"0000:00:02.0 8086:4680 class 0x030000",
      "0000:00:02.0 AllocatePages failed for OpRegion copy size 0x2345 status 9",
      "0000:00:02.0 stolen memory at {BDSM} size 0x4000000, BDSM 0xC0 written"}},
    {"StolenMemoryAllocationFails",
     0x9BC8,
     "AllocatePages",
     2,
     {"0000:00:02.0 8086:9bc8 class 0x030000",
      "0000:00:02.0 OpRegion copy at {ASLS} size 0x2345, ASLS 0xFC written",
      "0000:00:02.0 AllocatePages failed for stolen memory size 0x4000000 status 9"}},
    {"AslsWriteFails",
     0x3E92,
     "PciIo.Pci.Write",
     1,
     {"0000:00:02.0 8086:3e92 class 0x030000",
      "0000:00:02.0 Pci.Write of ASLS 0xFC failed status 7, OpRegion copy freed",
      "0000:00:02.0 stolen memory at {BDSM} size 0x4000000, BDSM 0x5C written"}},
    {"Bdsm64WriteFails",
     0x4680,
     "PciIo.Pci.Write",
     2,
     {"0000:00:02.0 8086:4680 class 0x030000",
      "0000:00:02.0 OpRegion copy at {ASLS} size 0x2345, ASLS 0xFC written",
      "0000:00:02.0 Pci.Write of BDSM 0xC0 failed status 7, stolen memory freed"}},
    {"IdentificationReadFailsSilently", 0x4680, "PciIo.Pci.Read", 1, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HandlerLines, ::testing::ValuesIn(kLinesCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class GuestKinds : public Report, public ::testing::WithParamInterface<const char *> {};

// Single port accesses reach the UART in every guest: Quorvel needs nothing of its own for SEV,
// SEV-ES or TDX, whose firmware passes a trapped IN or OUT on. A device off 00:02.0 gets its
// OpRegion line only, under its own address; a device that is not recognised gets none.
TEST_P(GuestKinds, SameLinesInEveryKindOfGuest) {
  const std::string Kind = GetParam();
  if (Kind == "Sev") {
    MakeSevPlatform();
    OfferDma();
  } else if (Kind == "SevEs") {
    MakeSevEsPlatform();
    OfferDma();
  } else if (Kind == "Tdx") {
    M.MakeTdxGuest();
  }
  sim::PciIoDevice &Ignored = AddDevice({0, 0, 2, 0}, 0x8086, 0x03, 0x80, 0x01);
  sim::PciIoDevice &Other = M.AddPciIo({0x1, 0x3, 0x1F, 0x7}, sim::MakeQemuIgd(0x4680, 0x038000));
  Install(Ignored);
  Install(Other);
  AddOpRegion(0x1000);
  AddBdsmSize(1 << 20);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(M.Uart.Text(),
            WithAddresses("brivok Quorvel QuorvelEntryPoint: OpRegion size 0x1000 stolen size "
                          "0x100000\r\n"
                          "brivok Quorvel OnPciIoArrival: 0001:03:1f.7 8086:4680 class 0x038000\r\n"
                          "brivok Quorvel OnPciIoArrival: 0001:03:1f.7 OpRegion copy at {ASLS} "
                          "size 0x1000, ASLS 0xFC written\r\n",
                          Other, IGD_BDSM64_OFFSET));
  EXPECT_TRUE(M.Tdx.Received().empty()) << "no TDCALL: the port accesses are plain";
}

INSTANTIATE_TEST_SUITE_P(Guests, GuestKinds, ::testing::Values("Plain", "Sev", "SevEs", "Tdx"),
                         [](const auto &Info) { return std::string(Info.param); });

} // namespace
} // namespace quorvel_test
