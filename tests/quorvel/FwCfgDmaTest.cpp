// SPDX-License-Identifier: BSD-2-Clause
// fw_cfg reads by DMA: the record on the stack in a plain guest, the IOMMU protocol's record
// page and mappings in an SEV guest, the halts when the platform fails, and failed transfers.
#include "QuorvelFixture.h"

#include "Processor.h"

namespace quorvel_test {
namespace {

using Access = sim::PortBus::Access;
using Kind = sim::PortBus::Kind;
using sim::PhysicalMemory;

constexpr EFI_STATUS kOddError = EncodeError(0x63);
constexpr UINTN kFileSize = 300;

// The record page is allocated and mapped, then the destination is mapped. After the transfer the
// record is unmapped and its page freed before the destination is unmapped.
const std::vector<std::string> kFullSevSequence = {
    "IoMmu.AllocateBuffer", "IoMmu.Map",        "IoMmu.Map",
    "IoMmu.Unmap",          "IoMmu.FreeBuffer", "IoMmu.Unmap"};

class FwCfgDma : public QuorvelTest {
protected:
  FwCfgDma() {
    BindServices();
    OfferDma();
    FileKey = M.FwCfg.AddFile("etc/data", Pattern(kFileSize));
    EFI_PHYSICAL_ADDRESS Page = 0;
    // One page is enough for the longest read here, 350 bytes. The simulated address is used
    // directly as a pointer.
    EXPECT_EQ(M.Memory.AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, Page), EFI_SUCCESS);
    Buffer = reinterpret_cast<UINT8 *>(Page);
  }

  // The same machine as an SEV guest, met by a freshly loaded driver.
  void BecomeSevGuest() {
    // The order matters: SevGuestActive keeps its first answer, so a driver that has already
    // probed as a plain guest must be reset after the processor changes, and then needs its
    // services bound again.
    MakeSevPlatform();
    ResetDriverState();
    BindServices();
  }

  bool Probe() {
    return M.Run([] { FwCfgProbe(); });
  }

  // Selects the file and reads Size bytes of it into Buffer; false when the machine halted.
  bool ReadFile(UINTN Size) {
    // Locals let the lambda capture the key and the pointer by value instead of reaching them
    // through this.
    const UINT16 Key = FileKey;
    UINT8 *Into = Buffer;
    return M.Run([=] {
      FwCfgSelect(Key);
      FwCfgRead(Size, Into);
    });
  }

  std::vector<UINT8> BufferBytes(UINTN Size) const { return {Buffer, Buffer + Size}; }
  std::vector<std::string> IoMmuCalls() const { return M.Calls.Sequence("IoMmu."); }

  UINT16 FileKey = 0;
  UINT8 *Buffer = nullptr;
};

TEST_F(FwCfgDma, PlainGuestUsesARecordOnTheStackAndTheBuffersOwnAddress) {
  ASSERT_TRUE(Probe());
  ASSERT_TRUE(mFwCfgDmaPresent);
  // Drops the probe's port traffic, so that the log checked below holds the file read alone.
  M.Ports.ClearLog();
  ASSERT_TRUE(ReadFile(kFileSize));
  EXPECT_EQ(BufferBytes(kFileSize), Pattern(kFileSize));

  ASSERT_EQ(M.FwCfg.Transfers().size(), 1u);
  const auto &Transfer = M.FwCfg.Transfers()[0];
  EXPECT_EQ(Transfer.Control, 2u);
  EXPECT_EQ(Transfer.Length, kFileSize);
  EXPECT_EQ(Transfer.Address, reinterpret_cast<UINT64>(Buffer));
  // The simulated memory window holds what the driver allocates; a record outside it shows that no
  // page was taken for it.
  EXPECT_FALSE(PhysicalMemory::InWindow(Transfer.RecordAddress, 16)) << "not on the stack";
  // High half first, then the low half that starts the transfer, each big-endian.
  const UINT64 Record = Transfer.RecordAddress;
  // The swap makes a little-endian port write deliver big-endian bytes. A record at
  // 0x00007FFD12345678 is sent as 0xFD7F0000 to port 0x514 and then 0x78563412 to 0x518. The
  // reverse order would start the transfer before the high half is known.
  EXPECT_EQ(M.Ports.LogFor(0x514, 8),
            (std::vector<Access>{
                {Kind::Out, 0x514, 4, __builtin_bswap32(static_cast<UINT32>(Record >> 32)), 1},
                {Kind::Out, 0x518, 4, __builtin_bswap32(static_cast<UINT32>(Record)), 1}}));
  EXPECT_TRUE(M.Ports.LogFor(0x511, 1).empty());
  EXPECT_TRUE(IoMmuCalls().empty());
  EXPECT_EQ(M.Calls.CountOf("LocateProtocol"), 0u) << "no IOMMU is looked for without SEV";
}

TEST_F(FwCfgDma, ReadsContinueWhereThePreviousTransferStopped) {
  ASSERT_TRUE(Probe());
  ASSERT_TRUE(M.Run([&] {
    FwCfgSelect(FileKey);
    FwCfgRead(100, Buffer);
    // Asks for 250 bytes with no new select: the 200 that remain of the file, then 50 past its
    // end.
    FwCfgRead(kFileSize - 100 + 50, Buffer + 100);
  }));
  std::vector<UINT8> Expected = Pattern(kFileSize);
  Expected.resize(kFileSize + 50, 0); // past the item's end the device gives zeros
  EXPECT_EQ(BufferBytes(kFileSize + 50), Expected);
}

TEST_F(FwCfgDma, ReadOfNoBytesTouchesNoPort) {
  ASSERT_TRUE(Probe());
  M.Ports.ClearLog();
  // With DMA on, a length of zero must return before a record is built or a port is written.
  ASSERT_TRUE(M.Run([&] { FwCfgReadBytes(0, Buffer); }));
  EXPECT_TRUE(M.Ports.Log().empty());
  EXPECT_TRUE(M.FwCfg.Transfers().empty());
}

TEST_F(FwCfgDma, SevGuestGoesThroughTheIommuInItsOrder) {
  // Must come before the probe, which is where the driver looks up the IOMMU protocol and stores
  // it in mIoMmu.
  MakeSevPlatform();
  ASSERT_TRUE(Probe());
  EXPECT_EQ(mIoMmu, &M.Iommu.Protocol);
  M.Ports.ClearLog();
  ASSERT_TRUE(ReadFile(kFileSize));
  EXPECT_EQ(BufferBytes(kFileSize), Pattern(kFileSize));
  // An ASSERT, because the lines below index into the recorded calls and rely on both maps and
  // both unmaps being there.
  ASSERT_EQ(IoMmuCalls(), kFullSevSequence);

  const auto This = reinterpret_cast<UINT64>(&M.Iommu.Protocol);
  const auto Allocated = M.Calls.Of("IoMmu.AllocateBuffer")[0];
  EXPECT_EQ(Allocated.Arguments,
            (std::vector<UINT64>{This, AllocateAnyPages, EfiBootServicesData, 1, 0x8000}));
  const UINT64 Host = Allocated.Outputs[0];
  const auto Maps = M.Calls.Of("IoMmu.Map");
  EXPECT_EQ(Maps[0].Arguments, (std::vector<UINT64>{This, 5, Host, 16}));
  EXPECT_EQ(Maps[1].Arguments,
            (std::vector<UINT64>{This, 4, reinterpret_cast<UINT64>(Buffer), kFileSize}));
  // Of a Map call's outputs, [1] is the device address and [2] the mapping handle that Unmap must
  // be given back.
  const UINT64 DataDeviceAddress = Maps[1].Outputs[1];
  const auto Unmaps = M.Calls.Of("IoMmu.Unmap");
  EXPECT_EQ(Unmaps[0].Arguments[1], Maps[0].Outputs[2]) << "the record is unmapped first";
  EXPECT_EQ(Unmaps[1].Arguments[1], Maps[1].Outputs[2]);
  EXPECT_EQ(M.Calls.Of("IoMmu.FreeBuffer")[0].Arguments, (std::vector<UINT64>{This, 1, Host}));

  // The record names the destination by its device address; the ports name the record by its
  // host address.
  ASSERT_EQ(M.FwCfg.Transfers().size(), 1u);
  const auto &Transfer = M.FwCfg.Transfers()[0];
  EXPECT_EQ(Transfer.Address, DataDeviceAddress);
  // The simulated IOMMU hands out device addresses that differ from host addresses, so mixing up
  // the two fails here instead of passing by coincidence.
  EXPECT_NE(Transfer.Address, reinterpret_cast<UINT64>(Buffer));
  EXPECT_EQ(Transfer.RecordAddress, Host);
  EXPECT_NE(Transfer.RecordAddress, Maps[0].Outputs[1]);
  EXPECT_EQ(Transfer.Control, 2u);
  EXPECT_EQ(Transfer.Length, kFileSize);
  EXPECT_EQ(M.Ports.LogFor(0x514, 8),
            (std::vector<Access>{
                {Kind::Out, 0x514, 4, __builtin_bswap32(static_cast<UINT32>(Host >> 32)), 1},
                {Kind::Out, 0x518, 4, __builtin_bswap32(static_cast<UINT32>(Host)), 1}}));
  EXPECT_EQ(M.Iommu.LiveMappingCount(), 0u);
  EXPECT_EQ(M.Iommu.LiveBufferCount(), 0u);
}

TEST_F(FwCfgDma, SevGuestAllocatesAFreshRecordPageForEveryTransfer) {
  MakeSevPlatform();
  ASSERT_TRUE(Probe());
  // The second read continues at byte 2 of the file, so the four bytes together equal the start of
  // the pattern although each transfer had its own record and mappings.
  ASSERT_TRUE(M.Run([&] {
    FwCfgSelect(FileKey);
    FwCfgRead(2, Buffer);
    FwCfgRead(2, Buffer + 2);
  }));
  EXPECT_EQ(BufferBytes(4), std::vector<UINT8>(Pattern(4)));
  EXPECT_EQ(M.Calls.CountOf("IoMmu.AllocateBuffer"), 2u);
  EXPECT_EQ(M.Calls.CountOf("IoMmu.FreeBuffer"), 2u);
  EXPECT_EQ(M.Calls.CountOf("IoMmu.Map"), 4u);
  EXPECT_EQ(M.Calls.CountOf("IoMmu.Unmap"), 4u);
}

TEST_F(FwCfgDma, SevEsGuestUsesTheIommuButStringPortInput) {
  MakeSevEsPlatform();
  // Five bytes over two pages, so the region needs three pages and its last one is only partly
  // filled.
  AddOpRegion(0x2000 + 5);
  sim::PciIoDevice &Igd = AddIgd();
  Install(Igd);
  ASSERT_EQ(RunEntry(), EFI_SUCCESS);
  // This loop also passes on an empty log; the count after it makes sure there was something to
  // check. Reads after the probe go by DMA and leave no trace on the data port.
  for (const Access &Entry : M.Ports.LogFor(0x511, 1)) {
    EXPECT_EQ(Entry.Direction, Kind::InString);
  }
  EXPECT_EQ(M.Ports.LogFor(0x511, 1).size(), 2u) << "the probe's two items";
  EXPECT_GT(M.Calls.CountOf("IoMmu.Map"), 0u);
  const std::vector<UINT32> Asls = WritesTo(Igd, 0xFC);
  ASSERT_EQ(Asls.size(), 1u);
  EXPECT_EQ(M.Memory.Read(Asls[0], 0x2005), Pattern(0x2005));
  // The rest of the third page, 0x3000 - 0x2005 = 0xFFB bytes, must be zeroed and not left with
  // old memory contents.
  EXPECT_TRUE(M.Memory.AllBytesAre(Asls[0] + 0x2005, 0x3000 - 0x2005, 0));
  EXPECT_EQ(M.Iommu.LiveMappingCount(), 0u);
  EXPECT_EQ(M.Iommu.LiveBufferCount(), 0u);
}

TEST_F(FwCfgDma, SevGuestWithoutTheIommuProtocolHaltsInTheProbe) {
  // Only the processor is changed; MakeSevPlatform would supply the IOMMU protocol as well. DMA is
  // already on offer from the fixture's constructor.
  M.Cpu.MakeSevGuest();
  AddOpRegion(0x1000);
  // RunEntry gives no status when the machine halts before the entry point returns.
  EXPECT_EQ(RunEntry(), std::nullopt);
  EXPECT_NE(M.HaltReason().find("spin loop"), std::string::npos);
  const auto Located = M.Calls.Of("LocateProtocol");
  ASSERT_EQ(Located.size(), 1u);
  EXPECT_EQ(Located[0].Arguments[1], 0u) << "no registration key";
  EXPECT_EQ(M.Calls.CountOf("CreateEvent"), 0u);
  EXPECT_TRUE(IoMmuCalls().empty());
}

TEST_F(FwCfgDma, SevGuestWithoutDmaNeedsNoIommu) {
  M.Cpu.MakeSevGuest();
  // Takes back the DMA offer made in the constructor, so the probe has no reason to look for the
  // IOMMU.
  M.FwCfg.SetFeatures(sim::FwCfgDevice::kFeatureTraditional);
  AddOpRegion(0x1000);
  EXPECT_EQ(RunEntry(), EFI_SUCCESS);
  EXPECT_EQ(mIoMmu, nullptr);
  EXPECT_EQ(M.Calls.CountOf("LocateProtocol"), 1u) << "only the handler's";
}

struct MapCountCase {
  const char *Name;
  unsigned NthMap;     // 1: the record, 2: the destination
  INT64 ReportedDelta; // bytes reported beyond (or short of) those asked
  bool Halts;
  std::vector<std::string> Calls;
};

void PrintTo(const MapCountCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class MappedBytes : public FwCfgDma, public ::testing::WithParamInterface<MapCountCase> {};

TEST_P(MappedBytes, ShortMappingsHaltAfterReleasingTheirPart) {
  const MapCountCase &Case = GetParam();
  MakeSevPlatform();
  ASSERT_TRUE(Probe());
  const UINTN Asked = Case.NthMap == 1 ? 16 : kFileSize;
  // A negative delta wraps in unsigned arithmetic and still gives the right count: 16 with -1
  // becomes 15.
  M.Iommu.ReportMappedBytes(Case.NthMap, static_cast<UINTN>(Asked + Case.ReportedDelta));
  EXPECT_EQ(ReadFile(kFileSize), !Case.Halts);
  // A short record mapping is unmapped and its page freed. A short destination gets one Unmap, and
  // the record page is not freed before the halt.
  EXPECT_EQ(IoMmuCalls(), Case.Calls);
  if (!Case.Halts) {
    EXPECT_EQ(BufferBytes(kFileSize), Pattern(kFileSize));
  } else {
    // The halt comes before the ports are written, so the device never sees a record with a
    // mapping that is too small.
    EXPECT_TRUE(M.FwCfg.Transfers().empty());
  }
}

// More bytes than asked for are accepted: 16 + 4080 reports a whole page for the record. One byte
// fewer halts.
const MapCountCase kMapCountCases[] = {
    {"RecordExactly16", 1, 0, false, kFullSevSequence},
    {"RecordMore", 1, 4080, false, kFullSevSequence},
    {"Record15",
     1,
     -1,
     true,
     {"IoMmu.AllocateBuffer", "IoMmu.Map", "IoMmu.Unmap", "IoMmu.FreeBuffer"}},
    {"DestinationExactly", 2, 0, false, kFullSevSequence},
    {"DestinationMore", 2, 1, false, kFullSevSequence},
    {"DestinationOneShort",
     2,
     -1,
     true,
     {"IoMmu.AllocateBuffer", "IoMmu.Map", "IoMmu.Map", "IoMmu.Unmap"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MappedBytes, ::testing::ValuesIn(kMapCountCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A short record mapping that then cannot be unmapped leaves the page shared with the host: it
// stays allocated rather than going back to the pool still mapped.
TEST_F(FwCfgDma, ShortRecordMappingThatStaysMappedKeepsItsPage) {
  MakeSevPlatform();
  ASSERT_TRUE(Probe());
  M.Iommu.ReportMappedBytes(1, 15);
  // The count runs over all calls so far, so one more than the present number picks the next
  // Unmap.
  M.Calls.FailNth("IoMmu.Unmap", M.Calls.CountOf("IoMmu.Unmap") + 1, kOddError);
  EXPECT_FALSE(ReadFile(kFileSize));
  EXPECT_EQ(IoMmuCalls(),
            (std::vector<std::string>{"IoMmu.AllocateBuffer", "IoMmu.Map", "IoMmu.Unmap"}));
  EXPECT_EQ(M.Iommu.LiveBufferCount(), 1u);
  EXPECT_EQ(M.Iommu.LiveMappingCount(), 1u);
  EXPECT_TRUE(M.Faults().empty());
}

struct DeadStopCase {
  const char *Name;
  const char *Service;
  // For Map and Unmap alike, 1 is the record and 2 the destination.
  unsigned Nth;
  std::vector<std::string> Calls; // up to the halt
  // Whether the device had already carried out the transfer when the failure came.
  bool Transferred;
};

void PrintTo(const DeadStopCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class IommuFailure : public FwCfgDma, public ::testing::WithParamInterface<DeadStopCase> {};

TEST_P(IommuFailure, HaltsInDeadStopAfterReleasingWhatTheTableSays) {
  const DeadStopCase &Case = GetParam();
  MakeSevPlatform();
  ASSERT_TRUE(Probe());
  M.Calls.FailNth(Case.Service, Case.Nth, kOddError);
  EXPECT_FALSE(ReadFile(kFileSize));
  EXPECT_NE(M.HaltReason().find("spin loop"), std::string::npos);
  EXPECT_EQ(IoMmuCalls(), Case.Calls);
  EXPECT_EQ(M.FwCfg.Transfers().size(), Case.Transferred ? 1u : 0u);
}

// The calls stop at the failing one, except that a failed record map still frees the page, which
// was never shared. After a failed record unmap the page is kept. The last three rows fail during
// release, so their transfer has already happened.
const DeadStopCase kDeadStopCases[] = {
    {"RecordPageAllocation", "IoMmu.AllocateBuffer", 1, {"IoMmu.AllocateBuffer"}, false},
    {"RecordMap", "IoMmu.Map", 1, {"IoMmu.AllocateBuffer", "IoMmu.Map", "IoMmu.FreeBuffer"}, false},
    {"DestinationMap", "IoMmu.Map", 2, {"IoMmu.AllocateBuffer", "IoMmu.Map", "IoMmu.Map"}, false},
    {"RecordUnmap",
     "IoMmu.Unmap",
     1,
     {"IoMmu.AllocateBuffer", "IoMmu.Map", "IoMmu.Map", "IoMmu.Unmap"},
     true},
    {"RecordPageFree",
     "IoMmu.FreeBuffer",
     1,
     {"IoMmu.AllocateBuffer", "IoMmu.Map", "IoMmu.Map", "IoMmu.Unmap", "IoMmu.FreeBuffer"},
     true},
    {"DestinationUnmap", "IoMmu.Unmap", 2, kFullSevSequence, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, IommuFailure, ::testing::ValuesIn(kDeadStopCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A failed transfer leaves part of the data behind and the error bit set: the read ends, the
// transfer's resources go back as usual, and the caller sees zeros as from an absent device.
TEST_F(FwCfgDma, FailedTransferEndsTheWaitAndYieldsZeros) {
  // The plain guest has to come first, since BecomeSevGuest changes the machine for good.
  for (bool Sev : {false, true}) {
    SCOPED_TRACE(Sev ? "SEV guest" : "plain guest");
    if (Sev) {
      BecomeSevGuest();
    }
    ASSERT_TRUE(Probe());
    const size_t Before = M.FwCfg.Transfers().size();
    // Transfers are numbered over the machine's life, and the second pass starts with those of the
    // first, hence the offset.
    M.FwCfg.FailTransfer(static_cast<unsigned>(Before + 1));
    // A filler that is neither zero nor left by the device shows that the driver itself clears the
    // whole buffer, including the part the failed transfer wrote.
    std::fill(Buffer, Buffer + kFileSize, 0xEE);
    ASSERT_TRUE(ReadFile(kFileSize));
    ASSERT_EQ(M.FwCfg.Transfers().size(), Before + 1);
    EXPECT_TRUE(M.FwCfg.Transfers().back().Failed);
    EXPECT_EQ(BufferBytes(kFileSize), std::vector<UINT8>(kFileSize, 0));
    EXPECT_EQ(M.Iommu.LiveMappingCount(), 0u);
    EXPECT_EQ(M.Iommu.LiveBufferCount(), 0u);
  }
}

// A device that finishes while the processor waits: the wait must read control from memory
// on every pass.
TEST_F(FwCfgDma, WaitRereadsControlUntilTheDeviceIsDone) {
  for (bool Sev : {false, true}) {
    SCOPED_TRACE(Sev ? "SEV guest" : "plain guest");
    if (Sev) {
      BecomeSevGuest();
    }
    ASSERT_TRUE(Probe());
    // Set after the probe, so only the file read has to wait. A loop that kept control in a
    // register would spin until the machine halts, and ReadFile would return false.
    M.FwCfg.SetCompletionDelay(8);
    const unsigned PausesBefore = M.PauseCount();
    std::fill(Buffer, Buffer + kFileSize, 0xEE);
    ASSERT_TRUE(ReadFile(kFileSize));
    EXPECT_EQ(BufferBytes(kFileSize), Pattern(kFileSize));
    // One pause for each pass of the wait: a delay of 8 takes exactly 8.
    EXPECT_EQ(M.PauseCount() - PausesBefore, 8u);
    M.FwCfg.SetCompletionDelay(0);
  }
}

struct SevCase {
  const char *Name;
  void (*Make)(sim::CpuModel &Cpu);
  BOOLEAN Active;
  // Zero where CPUID alone rules SEV out, because the status register may then not exist to be
  // read.
  unsigned MsrReads;
};

void PrintTo(const SevCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class SevDetection : public QuorvelTest, public ::testing::WithParamInterface<SevCase> {};

TEST_P(SevDetection, AnswersOnceAndKeepsTheAnswer) {
  const SevCase &Case = GetParam();
  Case.Make(M.Cpu);
  // Neither TRUE nor FALSE, so an answer that was never stored fails both comparisons.
  BOOLEAN First = 2, Second = 2;
  ASSERT_TRUE(M.Run([&] {
    First = SevGuestActive();
    Second = SevGuestActive();
  }));
  EXPECT_EQ(First, Case.Active);
  EXPECT_EQ(Second, Case.Active);
  // The counts cover both calls: a second detection would double them.
  EXPECT_EQ(M.Cpu.MsrReadCount(sim::CpuModel::kMsrSevStatus), Case.MsrReads);
  EXPECT_EQ(M.Cpu.CpuidCount(sim::CpuModel::kLeafMaxExtended), 1u);
}

const SevCase kSevCases[] = {
    {"PlainGuest", [](sim::CpuModel &Cpu) { Cpu.MakePlainGuest(); }, FALSE, 0},
    {"SevGuest", [](sim::CpuModel &Cpu) { Cpu.MakeSevGuest(); }, TRUE, 1},
    {"SevEsGuest", [](sim::CpuModel &Cpu) { Cpu.MakeSevEsGuest(); }, TRUE, 1},
    {"BareMetal", [](sim::CpuModel &Cpu) { Cpu.MakeBareMetal(); }, FALSE, 0},
    {"SevWithoutTheHypervisorBit",
     [](sim::CpuModel &Cpu) {
       Cpu.MakeSevGuest();
       // Clears the feature leaf's hypervisor bit; the answer must still be TRUE, so detection may
       // not depend on it.
       Cpu.SetCpuid(sim::CpuModel::kLeafFeatures, {0x00A00F11, 0, 0, 0});
     },
     TRUE, 1},
    {"EncryptionLeafOutOfRange",
     [](sim::CpuModel &Cpu) {
       Cpu.MakeSevGuest();
       // The highest extended leaf is now one below 0x8000001F, which describes memory encryption,
       // so that leaf must not be believed and the status register is not read.
       Cpu.SetCpuid(sim::CpuModel::kLeafMaxExtended, {0x8000001E, 0, 0, 0});
     },
     FALSE, 0},
    {"SevSupportedButDisabled",
     [](sim::CpuModel &Cpu) {
       Cpu.MakeSevGuest();
       // CPUID still reports SEV support, so the register is read once, and its cleared bits
       // decide.
       Cpu.SetMsr(sim::CpuModel::kMsrSevStatus, 0);
     },
     FALSE, 1},
    {"SevEsBitAlone",
     [](sim::CpuModel &Cpu) {
       Cpu.MakeSevGuest();
       // The SEV-ES bit without the SEV bit does not count as an active SEV guest.
       Cpu.SetMsr(sim::CpuModel::kMsrSevStatus, sim::CpuModel::kSevEsEnabled);
     },
     FALSE, 1},
};

INSTANTIATE_TEST_SUITE_P(Cases, SevDetection, ::testing::ValuesIn(kSevCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(QuorvelTest, DeadStopSpinsWithPauseUntilTheMachineHalts) {
  // DeadStop never returns by itself; the simulated machine ends the run once the pauses reach its
  // spin limit, and Run then reports false.
  EXPECT_FALSE(M.Run([] { DeadStop(); }));
  EXPECT_GE(M.PauseCount(), sim::Machine::kSpinLimit);
  EXPECT_NE(M.HaltReason().find("spin loop"), std::string::npos);
}

} // namespace
} // namespace quorvel_test
