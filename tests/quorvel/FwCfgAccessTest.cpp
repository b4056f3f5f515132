// SPDX-License-Identifier: BSD-2-Clause
// Detection of the fw_cfg device, reads through the data port, and the SEV rule that turns
// string port input into single INs.
#include "QuorvelFixture.h"

#include "Processor.h"

namespace quorvel_test {
namespace {

using Access = sim::PortBus::Access;
using Kind = sim::PortBus::Kind;
using sim::FwCfgDevice;

class FwCfgAccess : public QuorvelTest {
protected:
  // Twelve ports from 0x510 cover the selector, the data port at 0x511 and the DMA address
  // register at 0x514 to 0x51B, so an unexpected DMA start would show up in the comparison too.
  std::vector<Access> FwCfgPorts() const { return M.Ports.LogFor(0x510, 12); }

  // A failed ASSERT_TRUE returns from this helper but not from the test that called it, so tests
  // still check the presence flags themselves.
  void Probe() {
    BindServices();
    ASSERT_TRUE(M.Run([] { FwCfgProbe(); }));
  }
};

// The device counts as present when the signature matches and the feature word is not zero,
// whichever bit is set. DMA further needs bit 1: 2 and 3 have it, 1 and 0x80000000 do not.
struct ProbeCase {
  const char *Name;
  std::vector<UINT8> Signature;
  UINT32 Features;
  BOOLEAN Present;
  BOOLEAN Dma;
};

TEST_F(FwCfgAccess, ProbeReadsBothItemsThroughTheDataPortThenDecides) {
  const ProbeCase Cases[] = {
      {"traditional interface", {'Q', 'E', 'M', 'U'}, 1, TRUE, FALSE},
      {"DMA only", {'Q', 'E', 'M', 'U'}, 2, TRUE, TRUE},
      {"traditional and DMA", {'Q', 'E', 'M', 'U'}, 3, TRUE, TRUE},
      {"other feature bits only", {'Q', 'E', 'M', 'U'}, 0x80000000, TRUE, FALSE},
      {"interface id 0", {'Q', 'E', 'M', 'U'}, 0, FALSE, FALSE},
      {"signature reversed", {'U', 'M', 'E', 'Q'}, 3, FALSE, FALSE},
      {"signature short", {'Q', 'E', 'M'}, 3, FALSE, FALSE},
  };
  for (const ProbeCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    sim::Machine::Current().Ports.ClearLog();
    // The probe's results live in driver globals, so without the reset one case could pass on the
    // flags left by the case before.
    ResetDriverState();
    M.FwCfg.SetSignature(Case.Signature);
    M.FwCfg.SetFeatures(Case.Features);
    Probe();
    EXPECT_EQ(mFwCfgPresent, Case.Present);
    EXPECT_EQ(mFwCfgDmaPresent, Case.Dma);
    EXPECT_EQ(mIoMmu, nullptr);
    // Item 1 is read even when item 0 does not match; a plain guest uses REP INSB.
    const UINT32 Signature = Case.Signature.size() == 4 ? Case.Signature[3] : 0;
    // An entry gives kind, port, width, last value moved and count. The word arrives low byte
    // first, so its last byte is Features >> 24, which is 0x80 for 0x80000000. A three-byte
    // signature reads as zero in the fourth place.
    const std::vector<Access> Expected = {
        {Kind::Out, 0x510, 2, 0x0000, 1},
        {Kind::InString, 0x511, 1, Signature, 4},
        {Kind::Out, 0x510, 2, 0x0001, 1},
        {Kind::InString, 0x511, 1, Case.Features >> 24, 4},
    };
    EXPECT_EQ(FwCfgPorts(), Expected);
  }
}

TEST_F(FwCfgAccess, NoDeviceOnTheBusReadsAsAbsent) {
  M.FwCfg.SetPresent(false);
  Probe();
  EXPECT_FALSE(mFwCfgPresent);
  EXPECT_FALSE(mFwCfgDmaPresent);
}

TEST_F(FwCfgAccess, AbsentDeviceYieldsZerosWithoutAnyPortAccess) {
  // The signature still matches and the device still sits on the bus, so the empty log below comes
  // from the driver's own check of its presence flag.
  M.FwCfg.SetFeatures(0);
  Probe();
  ASSERT_FALSE(mFwCfgPresent);
  M.Ports.ClearLog();
  UINT32 Value = 0;
  ASSERT_TRUE(M.Run([&] { Value = FwCfgReadUint32(); }));
  EXPECT_EQ(Value, 0u);
  // The bytes start out nonzero, so the zeros must have been written by the read. The ninth lies
  // past the requested length and has to keep its 9.
  UINT8 Buffer[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_TRUE(M.Run([&] { FwCfgRead(8, Buffer); }));
  EXPECT_EQ(std::vector<UINT8>(Buffer, Buffer + 9),
            (std::vector<UINT8>{0, 0, 0, 0, 0, 0, 0, 0, 9}));
  EXPECT_TRUE(M.Ports.Log().empty());
}

TEST_F(FwCfgAccess, ReadsContinueWhereThePreviousStoppedUntilTheItemIsSelectedAgain) {
  const UINT16 Key = M.FwCfg.AddFile("etc/sample", Pattern(10));
  Probe();
  UINT8 First[4] = {}, Second[6] = {}, Again[2] = {};
  ASSERT_TRUE(M.Run([&] {
    // The device keeps the position, not the driver: the first read takes bytes 0 to 3, the second
    // 4 to 9, and selecting the key again goes back to byte 0.
    FwCfgSelect(Key);
    FwCfgRead(sizeof(First), First);
    FwCfgRead(sizeof(Second), Second);
    FwCfgSelect(Key);
    FwCfgRead(sizeof(Again), Again);
  }));
  const std::vector<UINT8> Expected = Pattern(10);
  EXPECT_EQ(std::vector<UINT8>(First, First + 4),
            std::vector<UINT8>(Expected.begin(), Expected.begin() + 4));
  EXPECT_EQ(std::vector<UINT8>(Second, Second + 6),
            std::vector<UINT8>(Expected.begin() + 4, Expected.end()));
  EXPECT_EQ(std::vector<UINT8>(Again, Again + 2),
            std::vector<UINT8>(Expected.begin(), Expected.begin() + 2));
}

TEST_F(FwCfgAccess, ReadUint32TakesTheBytesLittleEndian) {
  static constexpr UINT8 Bytes[] = {0x78, 0x56, 0x34, 0x12};
  const UINT16 Key = M.FwCfg.AddFile("etc/word", Bytes);
  Probe();
  UINT32 Value = 0;
  ASSERT_TRUE(M.Run([&] {
    FwCfgSelect(Key);
    Value = FwCfgReadUint32();
  }));
  EXPECT_EQ(Value, 0x12345678u);
}

TEST_F(FwCfgAccess, ReadOfNoBytesTouchesNothing) {
  for (bool Dma : {false, true}) {
    SCOPED_TRACE(Dma ? "with DMA" : "without DMA");
    ResetDriverState();
    if (Dma) {
      // DMA has to be offered before the probe, which settles once whether later reads use it.
      OfferDma();
    }
    Probe();
    // The probe itself uses the ports, so its entries are dropped before the empty read is judged.
    M.Ports.ClearLog();
    UINT8 Byte = 0x42;
    ASSERT_TRUE(M.Run([&] { FwCfgRead(0, &Byte); }));
    EXPECT_EQ(Byte, 0x42);
    EXPECT_TRUE(M.Ports.Log().empty());
  }
}

TEST_F(FwCfgAccess, SelectWritesOnlyTheLow16BitsOfTheSelector) {
  BindServices();
  // 0x12340025 loses its upper half and goes out as one 2-byte OUT of 0x0025. No probe comes
  // first: selecting does not depend on the presence flag.
  ASSERT_TRUE(M.Run([] { FwCfgSelect(0x12340025); }));
  EXPECT_EQ(FwCfgPorts(), (std::vector<Access>{{Kind::Out, 0x510, 2, 0x0025, 1}}));
}

struct GuestCase {
  const char *Name;
  void (*Make)(sim::CpuModel &Cpu);
  UINT32 Unroll;
};

// Unrolling needs the hypervisor bit, an encryption leaf within the reported range, SEV support,
// the SEV status bit set and the SEV-ES status bit clear. The altered rows start from an SEV guest
// and change one of these inputs, so a row that fails points at the check concerned.
const GuestCase kGuests[] = {
    {"plain guest", [](sim::CpuModel &Cpu) { Cpu.MakePlainGuest(); }, 0},
    {"SEV guest", [](sim::CpuModel &Cpu) { Cpu.MakeSevGuest(); }, 1},
    {"SEV-ES guest", [](sim::CpuModel &Cpu) { Cpu.MakeSevEsGuest(); }, 0},
    {"bare metal", [](sim::CpuModel &Cpu) { Cpu.MakeBareMetal(); }, 0},
    {"SEV without the hypervisor bit",
     [](sim::CpuModel &Cpu) {
       Cpu.MakeSevGuest();
       Cpu.SetCpuid(sim::CpuModel::kLeafFeatures, {0x00A00F11, 0, 0, 0});
     },
     0},
    {"SEV with the encryption leaf out of range",
     [](sim::CpuModel &Cpu) {
       Cpu.MakeSevGuest();
       // The highest extended leaf is now 0x8000001E, one below the encryption leaf 0x8000001F, so
       // the contents of that leaf must not be used.
       Cpu.SetCpuid(sim::CpuModel::kLeafMaxExtended, {0x8000001E, 0, 0, 0});
     },
     0},
    {"SEV status set but SEV not supported",
     [](sim::CpuModel &Cpu) {
       Cpu.MakeSevGuest();
       Cpu.SetCpuid(sim::CpuModel::kLeafSev, {sim::CpuModel::kSevEsSupportedEax, 0, 0, 0});
     },
     0},
    {"SEV-ES bit without SEV",
     [](sim::CpuModel &Cpu) {
       Cpu.MakeSevGuest();
       Cpu.SetMsr(sim::CpuModel::kMsrSevStatus, sim::CpuModel::kSevEsEnabled);
     },
     0},
    {"SEV with unrelated high status bits",
     [](sim::CpuModel &Cpu) {
       Cpu.MakeSevGuest();
       // Bit 0 is set and bit 1 clear, which is what decides. The other bits must not matter, so
       // comparing the whole register with 1 would break this row.
       Cpu.SetMsr(sim::CpuModel::kMsrSevStatus, 0xFFFFFFF0'00000001ULL | 0x4);
     },
     1},
};

TEST_F(FwCfgAccess, StringInputIsUnrolledExactlyInAnSevGuestWithoutSevEs) {
  const UINT16 Key = M.FwCfg.AddFile("etc/sample", Pattern(5));
  // The driver state is not reset between guests. That works because the unroll test keeps no
  // answer from an earlier call.
  for (const GuestCase &Guest : kGuests) {
    SCOPED_TRACE(Guest.Name);
    Guest.Make(M.Cpu);
    // 2 is neither possible answer, so a call that failed to assign the result would be noticed.
    UINT32 Unroll = 2;
    ASSERT_TRUE(M.Run([&] { Unroll = StringIoUnrollNeeded(); }));
    EXPECT_EQ(Unroll, Guest.Unroll);

    M.Ports.ClearLog();
    UINT8 Buffer[5] = {};
    ASSERT_TRUE(M.Run([&] {
      // Selecting again rewinds the item. Otherwise the second guest would start reading past the
      // fifth byte.
      FwCfgSelect(Key);
      PortInString8(FW_CFG_PORT_DATA, sizeof(Buffer), Buffer);
    }));
    EXPECT_EQ(std::vector<UINT8>(Buffer, Buffer + 5), Pattern(5));
    // The data is the same either way. What tells the two paths apart is the kind of access: five
    // single INs, or one string input with a count of 5.
    const Kind Expected = Guest.Unroll == 1 ? Kind::In : Kind::InString;
    EXPECT_EQ(M.Ports.LogFor(0x511, 1),
              (std::vector<Access>{{Expected, 0x511, 1, Pattern(5)[4], 5}}));
  }
}

TEST_F(FwCfgAccess, UnrollTestRunsOnEveryCall) {
  M.Cpu.MakeSevGuest();
  UINT8 Byte = 0;
  ASSERT_TRUE(M.Run([&] { PortInString8(FW_CFG_PORT_DATA, 1, &Byte); }));
  M.Cpu.MakeSevEsGuest();
  ASSERT_TRUE(M.Run([&] { PortInString8(FW_CFG_PORT_DATA, 1, &Byte); }));
  // One status read per call, in contrast to SevGuestActive, which keeps its first answer. The
  // switch of guest between the calls would go unseen if this answer were kept too.
  EXPECT_EQ(M.Cpu.MsrReadCount(sim::CpuModel::kMsrSevStatus), 2u);
  EXPECT_EQ(M.Ports.Log(), (std::vector<Access>{{Kind::In, 0x511, 1, 'Q', 1},
                                                {Kind::InString, 0x511, 1, 'E', 1}}));
}

TEST_F(FwCfgAccess, UnrolledInputOfNoBytesReadsNothing) {
  M.Cpu.MakeSevGuest();
  UINT8 Byte = 0x42;
  // The unrolled loop has to test the count before its first IN, or a count of zero would still
  // consume a byte.
  ASSERT_TRUE(M.Run([&] { PortInString8(FW_CFG_PORT_DATA, 0, &Byte); }));
  EXPECT_EQ(Byte, 0x42);
  EXPECT_TRUE(M.Ports.Log().empty());
}

TEST_F(FwCfgAccess, ProbeInAnSevGuestReadsByteByByte) {
  M.Cpu.MakeSevGuest();
  Probe();
  EXPECT_TRUE(mFwCfgPresent);
  // The four INs of an item appear as one entry with count 4 and the last byte read: 'U' for the
  // signature, 0 for the top byte of the feature word.
  EXPECT_EQ(FwCfgPorts(), (std::vector<Access>{{Kind::Out, 0x510, 2, 0, 1},
                                               {Kind::In, 0x511, 1, 'U', 4},
                                               {Kind::Out, 0x510, 2, 1, 1},
                                               {Kind::In, 0x511, 1, 0, 4}}));
}

} // namespace
} // namespace quorvel_test
