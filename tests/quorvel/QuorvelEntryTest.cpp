// SPDX-License-Identifier: BSD-2-Clause
// The entry: configuration checks, the statuses they end with, and the notification it arms.
#include "QuorvelFixture.h"

namespace quorvel_test {
namespace {

using sim::FwCfgDevice;

// An error code no service here returns by itself, so that a passed-through status shows.
constexpr EFI_STATUS kOddError = EncodeError(0x63);

// For both files, nullopt means the file is absent, while an empty vector is a file that exists
// with no bytes. The entry treats the two differently.
struct ConfigCase {
  const char *Name;
  bool Device;
  std::optional<std::vector<UINT8>> OpRegion;
  std::optional<std::vector<UINT8>> BdsmSize;
  EFI_STATUS Status;
  UINTN OpRegionSize; // kept on success
  UINT64 BdsmBytes;
  const char *Line; // the entry's one report line, after "brivok Quorvel QuorvelEntryPoint: "
};

void PrintTo(const ConfigCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

constexpr char kEntryPrefix[] = "brivok Quorvel QuorvelEntryPoint: ";

class EntryConfig : public QuorvelTest, public ::testing::WithParamInterface<ConfigCase> {};

// Nothing is left behind by a refusal: no event, no registration, no memory. Every outcome
// says itself in one line.
TEST_P(EntryConfig, ChecksTheFilesInOrder) {
  // The expected values are checked in two groups: status and report line for every row, then
  // either the absence of leftovers or the sizes kept in the module globals.
  const ConfigCase &Case = GetParam();
  M.FwCfg.SetPresent(Case.Device);
  UINT16 OpRegionKey = 0;
  if (Case.OpRegion) {
    OpRegionKey = M.FwCfg.AddFile(kOpRegionFile, *Case.OpRegion);
  }
  if (Case.BdsmSize) {
    M.FwCfg.AddFile(kBdsmSizeFile, *Case.BdsmSize);
  }
  ASSERT_EQ(RunEntry(), Case.Status);
  // The comparison covers the whole serial output, so a second line would fail the row as surely
  // as a wrong one.
  EXPECT_EQ(M.Uart.Text(), std::string(kEntryPrefix) + Case.Line + "\r\n");
  if (EfiError(Case.Status)) {
    EXPECT_EQ(M.Calls.CountOf("CreateEvent"), 0u);
    EXPECT_EQ(M.Firmware.Events.OpenCount(), 0u);
    EXPECT_TRUE(M.Memory.Allocations().empty());
    return;
  }
  EXPECT_EQ(mOpRegionSize, Case.OpRegionSize);
  // Without an OpRegion file there is no key to compare, and the size of 0 already checked above
  // marks it as absent.
  if (Case.OpRegion) {
    EXPECT_EQ(mOpRegionItem, OpRegionKey);
  }
  EXPECT_EQ(mBdsmSize, Case.BdsmBytes);
}

// Gives a braced list of bytes the vector type that the table's optional fields take.
std::vector<UINT8> Bytes(std::initializer_list<UINT8> List) {
  return List;
}

constexpr char kNeither[] = "Neither etc/igd-opregion nor etc/igd-bdsm-size in fw_cfg";
constexpr char kEmpty[] = "etc/igd-opregion is empty";

// Rows that combine two faults fix the order of the checks: EmptyOpRegionBadSize has an empty
// OpRegion and a 3-byte size file, and the empty OpRegion is what gets reported. A stolen size of
// 0 is accepted beside an OpRegion but refused alone. Sizes are kept unrounded and in full 64
// bits. The size file is little-endian: in SizeFirstByteLeastSignificant the fourth byte is 4, so
// the value is 4 << 24, or 0x4000000.
const ConfigCase kConfigCases[] = {
    {"NoDevice", false, Pattern(100), LittleEndianBytes(1 << 20), EFI_UNSUPPORTED, 0, 0,
     "No fw_cfg device"},
    {"NeitherFile", true, std::nullopt, std::nullopt, EFI_UNSUPPORTED, 0, 0, kNeither},
    {"BothFiles", true, Pattern(0x2000), LittleEndianBytes(1 << 20), EFI_SUCCESS, 0x2000, 1 << 20,
     "OpRegion size 0x2000 stolen size 0x100000"},
    {"OnlyStolenMemory", true, std::nullopt, LittleEndianBytes(32 << 20), EFI_SUCCESS, 0, 32 << 20,
     "OpRegion size 0x0 stolen size 0x2000000"},
    {"OnlyOpRegion", true, Pattern(8192), std::nullopt, EFI_SUCCESS, 8192, 0,
     "OpRegion size 0x2000 stolen size 0x0"},
    {"EmptyOpRegion", true, std::vector<UINT8>{}, LittleEndianBytes(1 << 20), EFI_PROTOCOL_ERROR, 0,
     0, kEmpty},
    {"EmptyOpRegionAlone", true, std::vector<UINT8>{}, std::nullopt, EFI_PROTOCOL_ERROR, 0, 0,
     kEmpty},
    {"EmptyOpRegionBadSize", true, std::vector<UINT8>{}, Pattern(3), EFI_PROTOCOL_ERROR, 0, 0,
     kEmpty},
    {"SizeFileOf4Bytes", true, Pattern(100), Bytes({0, 0, 0x10, 0}), EFI_PROTOCOL_ERROR, 0, 0,
     "etc/igd-bdsm-size holds 0x4 bytes, expect 8"},
    {"SizeFileOf16Bytes", true, Pattern(100), Pattern(16), EFI_PROTOCOL_ERROR, 0, 0,
     "etc/igd-bdsm-size holds 0x10 bytes, expect 8"},
    {"SizeFileEmpty", true, std::nullopt, std::vector<UINT8>{}, EFI_PROTOCOL_ERROR, 0, 0,
     "etc/igd-bdsm-size holds 0x0 bytes, expect 8"},
    {"SizeZero", true, Pattern(100), LittleEndianBytes(0), EFI_SUCCESS, 100, 0,
     "OpRegion size 0x64 stolen size 0x0"},
    {"SizeZeroAlone", true, std::nullopt, LittleEndianBytes(0), EFI_UNSUPPORTED, 0, 0,
     "Stolen size 0 and no etc/igd-opregion, nothing to place"},
    {"SizeZeroWithEmptyOpRegion", true, std::vector<UINT8>{}, LittleEndianBytes(0),
     EFI_PROTOCOL_ERROR, 0, 0, kEmpty},
    {"SizeFirstByteLeastSignificant", true, std::nullopt, Bytes({0, 0, 0, 4, 0, 0, 0, 0}),
     EFI_SUCCESS, 0, 1ULL << 26, "OpRegion size 0x0 stolen size 0x4000000"},
    {"SizeNotAPageMultiple", true, Pattern(1), LittleEndianBytes((1 << 20) + 1), EFI_SUCCESS, 1,
     (1 << 20) + 1, "OpRegion size 0x1 stolen size 0x100001"},
    {"SizeAbove4GiB", true, std::nullopt, LittleEndianBytes(0x123456789ABCDEF0ULL), EFI_SUCCESS, 0,
     0x123456789ABCDEF0ULL, "OpRegion size 0x0 stolen size 0x123456789ABCDEF0"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EntryConfig, ::testing::ValuesIn(kConfigCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

class Entry : public QuorvelTest {
protected:
  // Every selection of an item, in order.
  std::vector<UINT32> Selections() const {
    std::vector<UINT32> Keys;
    for (const auto &Access : M.Ports.LogFor(FwCfgDevice::kSelectorPort, 1)) {
      Keys.push_back(Access.Value);
    }
    return Keys;
  }
};

TEST_F(Entry, BindsTheTablesAndMakesBothLookupsBeforeReadingTheSize) {
  const UINT16 OpRegionKey = AddOpRegion(0x1000);
  const UINT16 BdsmKey = AddBdsmSize(1 << 20);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(gST, &M.Firmware.SystemTable);
  EXPECT_EQ(gBS, &M.Firmware.BootServices);
  // The probe selects 0x0000 and 0x0001, and each of the two lookups selects the directory,
  // 0x0019, once. The size file is then read, but the OpRegion's key is only remembered: no device
  // is installed here, so nothing needs its contents yet.
  EXPECT_EQ(Selections(), (std::vector<UINT32>{0x0000, 0x0001, 0x0019, 0x0019, BdsmKey}));
  EXPECT_EQ(mOpRegionItem, OpRegionKey);
}

TEST_F(Entry, EmptyOpRegionRefusesWithoutReadingTheSizeFile) {
  M.FwCfg.AddFile(kOpRegionFile, std::vector<UINT8>{});
  AddBdsmSize(1 << 20);
  ASSERT_EQ(RunEntry(), EFI_PROTOCOL_ERROR);
  // The list ends after the two directory lookups. The size file's key is missing, so the refusal
  // came before its contents were read, even though the file is valid.
  EXPECT_EQ(Selections(), (std::vector<UINT32>{0x0000, 0x0001, 0x0019, 0x0019}));
  EXPECT_EQ(mBdsmSize, 0u);
}

TEST_F(Entry, ArmsOneNotificationAndSignalsItOnce) {
  AddOpRegion(0x1000);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  const std::vector<sim::CallLog::Call> Created = M.Calls.Of("CreateEvent");
  ASSERT_EQ(Created.size(), 1u);
  // The arguments are event type, priority level, notify function and context. The event itself
  // comes back as the first output, and the checks below follow that value through the later
  // calls.
  EXPECT_EQ(Created[0].Arguments,
            (std::vector<UINT64>{EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                 reinterpret_cast<UINT64>(&OnPciIoArrival), 0}));
  const EFI_EVENT Event = reinterpret_cast<EFI_EVENT>(Created[0].Outputs[0]);
  EXPECT_EQ(M.Calls.Sequence(), (std::vector<std::string>{"CreateEvent", "RegisterProtocolNotify",
                                                          "SignalEvent", "LocateProtocol"}));
  const sim::CallLog::Call Registered = M.Calls.Of("RegisterProtocolNotify")[0];
  EXPECT_EQ(Registered.Arguments[1], reinterpret_cast<UINT64>(Event));
  EXPECT_EQ(reinterpret_cast<UINT64>(mPciIoRegistration), Registered.Outputs[0]);
  // No device is installed yet, so this one notification comes from the entry's own signal, which
  // covers instances that were there before the entry ran.
  EXPECT_EQ(M.Firmware.Events.NotifyCount(Event), 1u);
  EXPECT_TRUE(M.Firmware.Events.IsOpen(Event));

  // Every later installation signals the handler again.
  Install(AddIgd());
  EXPECT_EQ(M.Firmware.Events.NotifyCount(Event), 2u);
}

// EventClosed is false only when CreateEvent itself fails, since there is then no event to close.
struct ServiceFailure {
  const char *Name;
  const char *Service;
  bool EventClosed;
};

void PrintTo(const ServiceFailure &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class EntryServiceFailure : public QuorvelTest,
                            public ::testing::WithParamInterface<ServiceFailure> {};

TEST_P(EntryServiceFailure, ReturnsTheServicesStatusAndLeavesNoEvent) {
  const ServiceFailure &Case = GetParam();
  AddOpRegion(0x1000);
  // With an IGD already present, a handler that ran by mistake would call LocateProtocol and
  // allocate memory, so the checks below have something to catch.
  Install(AddIgd());
  M.Calls.FailNth(Case.Service, 1, kOddError);
  ASSERT_EQ(RunEntry(), kOddError);
  EXPECT_EQ(M.Firmware.Events.OpenCount(), 0u);
  // When SignalEvent fails, the registration has already been made. It must be gone as well once
  // the event is closed.
  EXPECT_EQ(M.Firmware.Protocols.LiveRegistrationCount(), 0u);
  EXPECT_EQ(M.Calls.CountOf("CloseEvent"), Case.EventClosed ? 1u : 0u);
  if (Case.EventClosed) {
    // The only argument of CloseEvent must be the very event that CreateEvent handed out.
    EXPECT_EQ(M.Calls.Of("CloseEvent")[0].Arguments, M.Calls.Of("CreateEvent")[0].Outputs);
  }
  EXPECT_EQ(M.Calls.CountOf("LocateProtocol"), 0u) << "the handler must not have run";
  EXPECT_TRUE(M.Memory.Allocations().empty());
  // The configuration has passed by then, so its line comes first and the failure adds a second.
  // The status is printed in decimal without the error bit: 0x63 appears as 99.
  EXPECT_EQ(M.Uart.Text(), std::string(kEntryPrefix) + "OpRegion size 0x1000 stolen size 0x0\r\n" +
                               kEntryPrefix + Case.Service + " failed status 99\r\n");
}

const ServiceFailure kServiceFailures[] = {
    {"CreateEvent", "CreateEvent", false},
    {"RegisterProtocolNotify", "RegisterProtocolNotify", true},
    {"SignalEvent", "SignalEvent", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, EntryServiceFailure, ::testing::ValuesIn(kServiceFailures),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace quorvel_test
