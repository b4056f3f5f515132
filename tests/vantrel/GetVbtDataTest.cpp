// SPDX-License-Identifier: BSD-2-Clause
// GetVbtData against OpRegions placed in the machine's memory: every result with its serial
// line, the version choices, the copies and their pages, and the refusals of raw VBTs that
// would lead the driver outside what it copied.
#include "VantrelMachine.h"

#include "GetVbtData.h"
#include "support/DeviceAccess.h"

#include "fixtures/OpRegionBuilder.h"
#include "sim/PageFaultTrap.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

using fixtures::ByteSum;
using fixtures::MakeOpRegion;
using fixtures::MakeVbt;
using fixtures::OpRegionSpec;
using fixtures::VbtSpec;
using vantrel_test::VantrelMachine;

// Patterns that the outputs hold before each call; finding them afterwards shows that the driver
// wrote nothing there.
constexpr EFI_PHYSICAL_ADDRESS kUnwritten = 0x5A5A5A5A5A5A5A5AULL;
constexpr UINT32 kUnwrittenSize = 0xA5A5A5A5;

// The copy the driver should hand out: Length bytes from the source, zeros up to CopySize, and
// the checksum byte repaired over the VBT size field's count of bytes.
std::vector<uint8_t> ExpectedCopy(const std::vector<uint8_t> &Source, size_t Length,
                                  size_t CopySize) {
  // Source must hold at least Length bytes, and Length must not exceed CopySize, or the resize
  // would cut the copy instead of padding it.
  std::vector<uint8_t> Copy(Source.begin(), Source.begin() + Length);
  Copy.resize(CopySize, 0);
  // The size field is the little-endian word at 0x18 and 0x19, so a copy shorter than 0x1A bytes
  // has no whole field and counts as size 0.
  size_t Size = CopySize >= 0x1A ? Copy[0x18] | (Copy[0x19] << 8) : 0;
  // The checksum byte exists only from a copy size of 0x1B on. Subtracting the present sum modulo
  // 256 brings the sum to 0: bytes that add up to 0x37 need this byte lowered by 0x37.
  if (0x1A < CopySize) {
    Copy[0x1A] = static_cast<uint8_t>(Copy[0x1A] - ByteSum(Copy, Size));
  }
  return Copy;
}

class GetVbt : public VantrelMachine {
protected:
  // The PCD protocol has to be there before Start, which would otherwise stop with an assertion.
  // Clearing the text and the port log afterwards leaves the tests with what their own calls
  // produce.
  GetVbt() {
    InstallPcd();
    Start();
    M.Uart.ClearText();
    M.Ports.ClearLog();
  }

  // Calls through the published protocol, as a client would. The outputs are set back to their
  // patterns each time, so a test that needs an earlier copy's address has to save Address before
  // it calls again.
  EFI_STATUS Call() {
    Address = kUnwritten;
    Size = kUnwrittenSize;
    EFI_STATUS Status = EFI_LOAD_ERROR;
    VANTREL_GET_VBT_DATA Operation = mVantrelProtocol.GetVbtData;
    EFI_PHYSICAL_ADDRESS *AddressOut = &Address;
    UINT32 *SizeOut = &Size;
    EXPECT_TRUE(M.Run([&] { Status = Operation(AddressOut, SizeOut); })) << M.HaltReason();
    return Status;
  }

  void ExpectOutputsUnwritten() {
    EXPECT_EQ(Address, kUnwritten);
    EXPECT_EQ(Size, kUnwrittenSize);
  }

  // Reads at the address handed out by the last Call, so it is meaningful only after a success.
  std::vector<uint8_t> CopyBytes(size_t Length) const { return M.Memory.Read(Address, Length); }

  // Lists the driver's boot service calls only: pages that a test takes or frees directly through
  // M.Memory, such as those of the OpRegion, do not count.
  std::vector<sim::CallLog::Call> Allocations() const { return M.Calls.Of("AllocatePages"); }
  std::vector<sim::CallLog::Call> Frees() const { return M.Calls.Of("FreePages"); }

  EFI_PHYSICAL_ADDRESS Address = kUnwritten;
  UINT32 Size = kUnwrittenSize;
};

std::string Line(const std::string &Text) {
  return "brivok Vantrel GetVbtData: " + Text + "\r\n";
}

TEST_F(GetVbt, NoOpRegionIsUnsupportedAndSilent) {
  EXPECT_EQ(Call(), EFI_UNSUPPORTED);
  EXPECT_EQ(Serial(), "");
  ExpectOutputsUnwritten();
  EXPECT_TRUE(Allocations().empty());
  EXPECT_TRUE(Frees().empty());
  // The last MMIO access is the read of ASLS itself, so the call followed no address after it.
  EXPECT_EQ(M.Mmio.Log().back().Address, 0xE00100FCu) << "ASLS read through ECAM";
}

// An empty slot at 00:02.0 answers all ones, through ECAM and through the ports alike: the
// call says so once, reads nothing at 0xFFFFFFFF and keeps the copy of an earlier call.
TEST_F(GetVbt, NoDeviceAtTheIgdAddressIsUnsupportedWithOneLine) {
  PlaceOpRegion(fixtures::MakeMailboxOpRegion());
  ASSERT_EQ(Call(), EFI_SUCCESS);
  const EFI_PHYSICAL_ADDRESS First = Address;
  // Empties the slot after a good call, so that there is an earlier copy to keep.
  M.Pci.Attach(0, 2, 0, nullptr);
  // The access way is forced by hand, since the driver chooses it only at its start.
  for (BOOLEAN Ecam : {TRUE, FALSE}) {
    SCOPED_TRACE(Ecam ? "ECAM" : "ports");
    mPciExpressAccess = Ecam;
    M.Uart.ClearText();
    EXPECT_EQ(Call(), EFI_UNSUPPORTED);
    EXPECT_EQ(Serial(), Line("No device answers at 00:02.0"));
    ExpectOutputsUnwritten();
  }
  EXPECT_EQ(mVbtCopy, First);
  EXPECT_EQ(Allocations().size(), 1u);
  EXPECT_TRUE(Frees().empty());
}

TEST_F(GetVbt, WrongLastSignatureByteIsRefusedWithTheWholeSignature) {
  std::vector<uint8_t> Region = fixtures::MakeMailboxOpRegion();
  // Index 15 is the last of the 16 signature bytes, so a comparison that stopped one byte early
  // would accept this region.
  Region[15] = 'N';
  PlaceOpRegion(Region);
  EXPECT_EQ(Call(), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Serial(), Line("Invalid OpRegion signature, expect IntelGraphicsMem"));
  ExpectOutputsUnwritten();
  EXPECT_TRUE(Allocations().empty());
}

// Which VBT the driver is expected to copy; Nothing stands for a refused layout.
enum class From { Mailbox, Raw, Nothing };

struct VersionCase {
  const char *Name;
  uint8_t Major;
  uint8_t Minor;
  uint16_t VersionLow;
  uint16_t MailboxSize; // the mailbox VBT's size field
  uint64_t Rvda;
  uint32_t Rvds;
  From Source;
  EFI_STATUS Status;
  const char *Message; // after the prefix; empty for the success line
  UINTN Pages;
};

void PrintTo(const VersionCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class VersionChoice : public GetVbt, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionChoice, PicksTheVbtOrRefusesTheLayout) {
  const VersionCase &Case = GetParam();
  OpRegionSpec Spec;
  Spec.Major = Case.Major;
  Spec.Minor = Case.Minor;
  Spec.VersionLow = Case.VersionLow;
  // The VBT itself is held to the 0x1800 bytes of the mailbox while its size field gets the full
  // value: for 0x1801 the header claims one byte more than the mailbox has.
  Spec.MailboxVbt = MakeVbt(
      {static_cast<uint16_t>(std::min<int>(Case.MailboxSize, 0x1800)), 0x30, 228, false, 0x37, 1});
  Spec.MailboxSizeField = Case.MailboxSize;
  Spec.Rvda = Case.Rvda;
  Spec.Rvds = Case.Rvds;
  if (Case.Source == From::Raw) {
    // Version 235 against the mailbox's 228, with other contents too, so that a copy from the
    // wrong place shows.
    Spec.RawVbt = MakeVbt({static_cast<uint16_t>(Case.Rvds), 0x40, 235, false, 0x21, 9});
  }
  std::vector<uint8_t> Region = MakeOpRegion(Spec);
  EFI_PHYSICAL_ADDRESS OpRegion = PlaceOpRegion(Region);
  EFI_STATUS Status = Call();
  EXPECT_EQ(Status, Case.Status);
  // A refusal has to come before any allocation and leave both outputs alone.
  if (EfiError(Case.Status)) {
    EXPECT_EQ(Serial(), Line(Case.Message));
    ExpectOutputsUnwritten();
    EXPECT_TRUE(Allocations().empty());
    return;
  }
  ASSERT_EQ(Allocations().size(), 1u);
  // Pages is the copy's length rounded up to 4096-byte pages: the 0x1800 bytes of the mailbox take
  // 2, a raw VBT of 0x2400 takes 3 and one of exactly 0x2000 takes 2. The last argument keeps the
  // copy below 4 GiB.
  EXPECT_EQ(
      Allocations()[0].Arguments,
      (std::vector<UINT64>{AllocateMaxAddress, EfiReservedMemoryType, Case.Pages, 0xFFFFFFFF}));
  EXPECT_EQ(Address, mVbtCopy);
  EXPECT_LE(Address + Case.Pages * 4096, 0x100000000ULL);
  EXPECT_EQ(M.Memory.TypeAt(Address), EfiReservedMemoryType);
  if (Case.Source == From::Raw) {
    // RVDA counts from the start of the OpRegion, so it serves directly as an index into Region.
    std::vector<uint8_t> Raw(Region.begin() + Case.Rvda, Region.begin() + Case.Rvda + Case.Rvds);
    EXPECT_EQ(CopyBytes(Case.Rvds), ExpectedCopy(Raw, Case.Rvds, Case.Rvds));
    EXPECT_EQ(Size, Case.Rvds);
    EXPECT_EQ(Serial(), Line("VBT Version 235 size 0x" + [&] {
                char Hex[16];
                std::snprintf(Hex, sizeof(Hex), "%X", Case.Rvds);
                return std::string(Hex);
              }()));
  } else {
    // The mailbox is the range from 0x400 to 0x1C00 and is copied with its full 0x1800 bytes,
    // while the size handed out is only what the VBT's size field says.
    std::vector<uint8_t> Mailbox(Region.begin() + 0x400, Region.begin() + 0x1C00);
    EXPECT_EQ(CopyBytes(0x1800), ExpectedCopy(Mailbox, Case.MailboxSize, 0x1800));
    EXPECT_EQ(Size, Case.MailboxSize);
  }
  (void)OpRegion;
}

// Versions below 2.0 ignore RVDA and RVDS. Version 2.0 is refused when both are set and uses the
// mailbox when either is 0. From 2.1 on a set RVDA selects the raw VBT, and an RVDA of 0 falls
// back to the mailbox with its size limit.
INSTANTIATE_TEST_SUITE_P(
    Versions, VersionChoice,
    ::testing::Values(
        VersionCase{"V1_0FullMailbox", 1, 0, 0, 0x1800, 0, 0, From::Mailbox, EFI_SUCCESS, "", 2},
        VersionCase{"V1_0MailboxOneByteTooLarge", 1, 0, 0, 0x1801, 0, 0, From::Nothing,
                    EFI_INVALID_PARAMETER,
                    "VBT Header reports larger size (0x1801) than OpRegion VBT Mailbox (0x1800)",
                    0},
        VersionCase{"V1_5IgnoresRawFields", 1, 5, 0, 0x1000, 0x2000, 0x2400, From::Mailbox,
                    EFI_SUCCESS, "", 2},
        VersionCase{"Over0", 0, 0, 0, 0x1000, 0, 0, From::Mailbox, EFI_SUCCESS, "", 2},
        VersionCase{
            "Over0MailboxTooLarge", 0, 0, 0, 0xFFFF, 0, 0, From::Nothing, EFI_INVALID_PARAMETER,
            "VBT Header reports larger size (0xFFFF) than OpRegion VBT Mailbox (0x1800)", 0},
        VersionCase{"V2_0WithRawVbtRefused", 2, 0, 0, 0x1000, 0x2000, 0x2400, From::Nothing,
                    EFI_UNSUPPORTED, "Unsupported OpRegion version 2.0 with VBT larger than 0x1800",
                    0},
        VersionCase{"V2_0RvdaWithoutRvds", 2, 0, 0, 0x1000, 0x2000, 0, From::Mailbox, EFI_SUCCESS,
                    "", 2},
        VersionCase{"V2_0RvdsWithoutRvda", 2, 0, 0, 0x1000, 0, 0x2400, From::Mailbox, EFI_SUCCESS,
                    "", 2},
        VersionCase{"V2_1Raw9KiBAt8KiB", 2, 1, 0, 0x1000, 0x2000, 0x2400, From::Raw, EFI_SUCCESS,
                    "", 3},
        VersionCase{"V2_1LowBitsIgnored", 2, 1, 0xFFFF, 0x1000, 0x2000, 0x2400, From::Raw,
                    EFI_SUCCESS, "", 3},
        VersionCase{"V2_1ExactPages", 2, 1, 0, 0x1000, 0x2000, 0x2000, From::Raw, EFI_SUCCESS, "",
                    2},
        VersionCase{"V2_1NoRvdaMailboxTooLarge", 2, 1, 0, 0x1801, 0, 0x2400, From::Nothing,
                    EFI_INVALID_PARAMETER,
                    "VBT Header reports larger size (0x1801) than OpRegion VBT Mailbox (0x1800)",
                    0},
        VersionCase{"V3_0Raw", 3, 0, 0, 0x1000, 0x2000, 0x1234, From::Raw, EFI_SUCCESS, "", 2},
        VersionCase{"V3_0Mailbox", 3, 0, 0, 0x1800, 0, 0, From::Mailbox, EFI_SUCCESS, "", 2}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(GetVbt, MailboxCopyIsZeroedPastTheVbtAndRepaired) {
  std::vector<uint8_t> Region = fixtures::MakeMailboxOpRegion(0x1000, 228);
  // The checksum byte at 0x1A of the VBT, seen from the start of the OpRegion: 0x400 + 0x1A.
  uint8_t ChecksumBefore = Region[0x41A];
  ASSERT_EQ(ByteSum(std::vector<uint8_t>(Region.begin() + 0x400, Region.begin() + 0x1400), 0x1000),
            0x37);
  PlaceOpRegion(Region);
  EXPECT_EQ(Call(), EFI_SUCCESS);
  EXPECT_EQ(Size, 0x1000u);
  std::vector<uint8_t> Copy = CopyBytes(0x1800);
  EXPECT_EQ(ByteSum(Copy, 0x1000), 0);
  EXPECT_EQ(Copy[0x1A], static_cast<uint8_t>(ChecksumBefore - 0x37));
  EXPECT_TRUE(M.Memory.AllBytesAre(Address + 0x1000, 0x800, 0)) << "the tail of the mailbox";
  // Two pages were allocated, 0x2000 bytes, of which the driver writes the first 0x1800; the last
  // 0x800 must still hold the fill pattern.
  EXPECT_TRUE(M.Memory.AllBytesAre(Address + 0x1800, 0x800, sim::PhysicalMemory::kJunkByte))
      << "the rest of the last page is left as allocated";
  EXPECT_EQ(Serial(), Line("VBT Version 228 size 0x1000"));
}

TEST_F(GetVbt, SizeFieldZeroHandsOutSizeZeroWithTheChecksumUnchanged) {
  OpRegionSpec Spec;
  Spec.Minor = 1;
  Spec.Rvda = 0x2000;
  Spec.Rvds = 0x100;
  Spec.RawVbt = MakeVbt({0x100, 0x30, 200, false, 0x37, 3});
  // With the size field at 0 the checksum is summed over no bytes, so nothing is subtracted and
  // the copy equals the source, although all 0x100 bytes of RVDS are copied.
  Spec.RawVbt[0x18] = 0;
  Spec.RawVbt[0x19] = 0;
  PlaceOpRegion(MakeOpRegion(Spec));
  EXPECT_EQ(Call(), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u);
  EXPECT_EQ(CopyBytes(0x100), Spec.RawVbt);
  EXPECT_EQ(Serial(), Line("VBT Version 200 size 0x0"));
}

// The page count comes from mVbtCopyPages, kept beside the address: the raw VBT of 0x2400 bytes
// took 3 pages, and 3 go back even though the OpRegion now describes a mailbox copy of 2.
TEST_F(GetVbt, SecondCallFreesExactlyTheFirstCopy) {
  EFI_PHYSICAL_ADDRESS OpRegion = PlaceOpRegion(fixtures::MakeRawOpRegion(0x2000, 0x2400));
  ASSERT_EQ(Call(), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS First = Address;
  EXPECT_EQ(mVbtCopyPages, 3u);
  // The OpRegion changes before the next call: the first copy's page count must not be taken
  // from it.
  M.Memory.Write(OpRegion, fixtures::MakeMailboxOpRegion());
  ASSERT_EQ(Call(), EFI_SUCCESS);
  ASSERT_EQ(Frees().size(), 1u);
  EXPECT_EQ(Frees()[0].Arguments, (std::vector<UINT64>{First, 3}));
  std::vector<std::string> Order = M.Calls.Sequence();
  // The old copy is released before the new one is allocated, so no two copies exist at once.
  EXPECT_EQ(std::vector<std::string>(Order.end() - 2, Order.end()),
            (std::vector<std::string>{"FreePages", "AllocatePages"}));
  EXPECT_EQ(mVbtCopyPages, 2u);
  EXPECT_EQ(Size, 0x1000u);
  ASSERT_EQ(Call(), EFI_SUCCESS);
  ASSERT_EQ(Frees().size(), 2u);
  EXPECT_EQ(Frees()[1].Arguments[1], 2u);
  EXPECT_EQ(M.Memory.Allocations().size(), 2u) << "the OpRegion and one copy";
}

TEST_F(GetVbt, FailedAllocationReportsAndTheNextCallFreesNothing) {
  PlaceOpRegion(fixtures::MakeMailboxOpRegion());
  ASSERT_EQ(Call(), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS First = Address;
  M.Uart.ClearText();
  // The call above made the first allocation, so the second is the one that fails. The driver
  // prints the firmware's status code, 14 for EFI_NOT_FOUND, but returns EFI_OUT_OF_RESOURCES.
  M.Calls.FailNth("AllocatePages", 2, EFI_NOT_FOUND);
  EXPECT_EQ(Call(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Serial(), Line("AllocatePages failed for VBT size 0x1800 status 14"));
  ExpectOutputsUnwritten();
  // The old copy is already freed at this point; an address left here would make the next call
  // free those pages twice.
  EXPECT_EQ(mVbtCopy, 0u);
  ASSERT_EQ(Frees().size(), 1u) << "the earlier copy went first";
  EXPECT_EQ(Frees()[0].Arguments, (std::vector<UINT64>{First, 2}));
  EXPECT_EQ(Call(), EFI_SUCCESS);
  EXPECT_EQ(Frees().size(), 1u) << "nothing to free after the failure";
}

// Both refusals, a wrong signature and an ASLS of 0, are decided before the driver lets go of the
// copy it handed out earlier, so a client may go on using that one.
TEST_F(GetVbt, RefusalsKeepTheEarlierCopy) {
  EFI_PHYSICAL_ADDRESS OpRegion = PlaceOpRegion(fixtures::MakeMailboxOpRegion());
  ASSERT_EQ(Call(), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS First = Address;
  std::vector<uint8_t> Bad = fixtures::MakeMailboxOpRegion();
  Bad[0] = 'i';
  M.Memory.Write(OpRegion, Bad);
  EXPECT_EQ(Call(), EFI_INVALID_PARAMETER);
  Igd->Poke(0xFC, 4, 0);
  EXPECT_EQ(Call(), EFI_UNSUPPORTED);
  EXPECT_EQ(mVbtCopy, First);
  EXPECT_TRUE(Frees().empty());
  EXPECT_EQ(Allocations().size(), 1u);
}

TEST_F(GetVbt, ReportUnsupportedChangesNothing) {
  PlaceOpRegion(fixtures::MakeMailboxOpRegion());
  ASSERT_EQ(Call(), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS First = Address;
  EXPECT_EQ(mVantrelProtocol.ReportUnsupported(), EFI_UNSUPPORTED);
  EXPECT_EQ(mVbtCopy, First);
  ASSERT_EQ(Call(), EFI_SUCCESS);
  // One free on the second call shows that the driver still kept track of the first copy after
  // ReportUnsupported.
  EXPECT_EQ(Frees().size(), 1u);
}

// Raw VBTs that would take the driver outside the bytes it copied.
struct RawCase {
  const char *Name;
  uint64_t Rvda;    // where the raw VBT lies, unless RvdaFromTop
  bool RvdaFromTop; // RVDA is 2^64 - OpRegion + Rvda (Rvda as a signed offset): near the top
  uint32_t Rvds;
  uint16_t SizeField; // the raw VBT's size field, where it fits
  // The letters RVDA after 0x stand for the offset, which depends on where the OpRegion lies and
  // is filled in by the test.
  const char *Message;
};

void PrintTo(const RawCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class RawRefusal : public GetVbt, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawRefusal, BeforeTheEarlierCopyIsReleased) {
  EFI_PHYSICAL_ADDRESS OpRegion = PlaceOpRegion(fixtures::MakeMailboxOpRegion());
  ASSERT_EQ(Call(), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS First = Address;
  M.Uart.ClearText();
  const RawCase &Case = GetParam();
  OpRegionSpec Spec;
  Spec.Minor = 1;
  // Adding the OpRegion's address to this offset gives Rvda modulo 2^64: 0x100 wraps round to
  // address 0x100, and -0x10 lies 16 bytes below the top.
  Spec.Rvda = Case.RvdaFromTop ? 0 - OpRegion + Case.Rvda : Case.Rvda;
  Spec.Rvds = Case.Rvds;
  std::vector<uint8_t> Region = MakeOpRegion(Spec);
  if (!Case.RvdaFromTop) {
    // Built by hand because the header must disagree with the length: the size field keeps 0x1001
    // while the bytes are cut to 0x1000. They are appended at 0x2000, which has to match the row's
    // Rvda.
    std::vector<uint8_t> Raw = MakeVbt({Case.SizeField, 0x30, 235, true, 0, 5});
    Raw.resize(Case.Rvds);
    Region.resize(0x2000);
    Region.insert(Region.end(), Raw.begin(), Raw.end());
  }
  EFI_PHYSICAL_ADDRESS Moved = PlaceOpRegion(Region);
  // The new region lies at another address than the first, so the offset is worked out again from
  // Moved and written over the RVDA field at 0x3BA.
  if (Case.RvdaFromTop) {
    std::vector<uint8_t> Rvda(8);
    uint64_t Value = 0 - Moved + Case.Rvda;
    std::memcpy(Rvda.data(), &Value, 8);
    M.Memory.Write(Moved + 0x3BA, Rvda);
  }
  EXPECT_EQ(Call(), EFI_INVALID_PARAMETER);
  std::string Message = Case.Message;
  if (Case.RvdaFromTop) {
    char Hex[24];
    std::snprintf(Hex, sizeof(Hex), "%llX", static_cast<unsigned long long>(0 - Moved + Case.Rvda));
    Message.replace(Message.find("RVDA"), 4, Hex);
  }
  EXPECT_EQ(Serial(), Line(Message));
  ExpectOutputsUnwritten();
  EXPECT_EQ(mVbtCopy, First);
  EXPECT_TRUE(Frees().empty());
  EXPECT_EQ(Allocations().size(), 1u);
}

// In EndWraps the start is 0x10 bytes below 2^64, so a size of 0x10 would just reach the end and
// 0x11 passes it by one. StartWraps already wraps when the offset is added.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RawRefusal,
    ::testing::Values(
        RawCase{"StartWraps", 0x100, true, 0x400, 0,
                "Raw VBT at offset 0xRVDA size 0x400 passes the end of the address space"},
        RawCase{"EndWraps", static_cast<uint64_t>(-0x10), true, 0x11, 0,
                "Raw VBT at offset 0xRVDA size 0x11 passes the end of the address space"},
        RawCase{"SizeFieldClaimsMore", 0x2000, false, 0x1000, 0x1001,
                "VBT Header reports larger size (0x1001) than OpRegion raw VBT (0x1000)"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

struct SmallRawCase {
  const char *Name;
  uint32_t Rvds;
  uint16_t SizeField;
  uint32_t BdbOffset;
  const char *Message;
};

void PrintTo(const SmallRawCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class SmallRaw : public GetVbt, public ::testing::WithParamInterface<SmallRawCase> {};

// The copy of a raw VBT is exactly RVDS bytes: header fields beyond it read 0, the checksum
// byte is written only inside it, and nothing past it is touched.
TEST_P(SmallRaw, StaysInsideTheCopy) {
  const SmallRawCase &Case = GetParam();
  OpRegionSpec Spec;
  Spec.Minor = 1;
  Spec.Rvda = 0x2000;
  Spec.Rvds = Case.Rvds;
  std::vector<uint8_t> Vbt = MakeVbt({0x1000, Case.BdbOffset, 321, false, 0x37, 7});
  // The size field is set after the VBT is built and before it is cut to RVDS, so with an RVDS of
  // 0x19 its high byte is lost.
  Vbt[0x18] = static_cast<uint8_t>(Case.SizeField);
  Vbt[0x19] = static_cast<uint8_t>(Case.SizeField >> 8);
  Vbt.resize(Case.Rvds);
  Spec.RawVbt = Vbt;
  std::vector<uint8_t> Region = MakeOpRegion(Spec);
  Region.resize(0x2000 + 0x1000, 0xEE); // bytes after the raw VBT that must not be copied
  PlaceOpRegion(Region);
  ASSERT_EQ(Call(), EFI_SUCCESS);
  // With fewer than 0x1A bytes the size field is incomplete, and the driver hands out 0.
  EXPECT_EQ(Size, Case.Rvds >= 0x1A ? Case.SizeField : 0u);
  EXPECT_EQ(CopyBytes(Case.Rvds), ExpectedCopy(Vbt, Case.Rvds, Case.Rvds));
  // The remainder of the last page has to be as it was allocated: for 0x19 bytes that is 4096 - 25
  // = 4071 bytes, for 0x1000 none.
  EXPECT_TRUE(M.Memory.AllBytesAre(Address + Case.Rvds, BytesToPages(Case.Rvds) * 4096 - Case.Rvds,
                                   sim::PhysicalMemory::kJunkByte));
  // '@': the BDB offset reads 0, so the version is the copy's own bytes at 0x10.
  std::string Message = Case.Message;
  if (size_t At = Message.find('@'); At != std::string::npos) {
    Message.replace(At, 1, std::to_string(Vbt[0x10] | (Vbt[0x11] << 8)));
  }
  EXPECT_EQ(Serial(), Line(Message));
}

// The version is the word at the BDB offset + 0x10. Offset 0xFEE puts it at 0xFFE and 0xFFF, the
// last two bytes of the copy; 0xFEF would need the byte at 0x1000, so the version reads 0. For
// 0xFFFFFFF0 a 32-bit sum would wrap to the start of the copy, and 0 is expected there too.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SmallRaw,
    ::testing::Values(
        SmallRawCase{"SizeFieldCutOff", 0x19, 0x19, 0x30, "VBT Version @ size 0x0"},
        SmallRawCase{"ChecksumByteOutside", 0x1A, 0x1A, 0x30, "VBT Version @ size 0x1A"},
        SmallRawCase{"BdbOffsetOutside", 0x1B, 0x1B, 0x30, "VBT Version @ size 0x1B"},
        SmallRawCase{"BdbVersionJustInside", 0x1000, 0x1000, 0x1000 - 0x12,
                     "VBT Version 321 size 0x1000"},
        SmallRawCase{"BdbVersionJustOutside", 0x1000, 0x1000, 0x1000 - 0x11,
                     "VBT Version 0 size 0x1000"},
        SmallRawCase{"BdbOffsetHuge", 0x1000, 0x1000, 0xFFFFFFF0, "VBT Version 0 size 0x1000"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The OpRegion is guest memory that the hypervisor or a device may write at any time. Here its
// VBT size field changes while the copy's pages are being allocated: after the driver tested it
// and before it copies. The page past the copy is then free, so that a read beyond the copy
// faults; the copy's tail past RVDS holds junk, so that summing it shows.
struct ChangeCase {
  const char *Name;
  bool Raw;           // the raw VBT (RVDS = Length) rather than the mailbox
  uint16_t Length;    // the bytes that the OpRegion gives the VBT when the driver looks
  uint16_t SizeAfter; // the VBT size field once the copy is being made
  EFI_STATUS Status;
  const char *Message; // after the prefix
};

void PrintTo(const ChangeCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class ChangedUnderTheCopy : public GetVbt, public ::testing::WithParamInterface<ChangeCase> {
protected:
  // Lives as long as the test, so it also covers the faults of the second call.
  sim::PageFaultTrap Trap;
};

TEST_P(ChangedUnderTheCopy, NothingBeyondTheBytesCopiedIsReadSummedOrHandedOut) {
  const ChangeCase &Case = GetParam();
  OpRegionSpec Spec;
  Spec.Minor = 1;
  std::vector<uint8_t> Vbt = MakeVbt({Case.Length, 0x30, 228, false, 0x37, 4});
  if (Case.Raw) {
    Spec.Rvda = 0x2000;
    Spec.Rvds = Case.Length;
    Spec.RawVbt = Vbt;
  } else {
    Spec.MailboxVbt = Vbt;
  }
  EFI_PHYSICAL_ADDRESS OpRegion = PlaceOpRegion(MakeOpRegion(Spec));
  // Allocations go top-down: the copy will lie right below this page.
  EFI_PHYSICAL_ADDRESS Spacer = 0xFFFFFFFF;
  // Taken after the OpRegion is placed, so that the next top-down allocation, the driver's copy,
  // ends where this page begins.
  ASSERT_EQ(M.Memory.AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, Spacer),
            EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS SizeField = OpRegion + (Case.Raw ? Spec.Rvda : 0x400) + 0x18;
  EFI_PHYSICAL_ADDRESS Copy = 0;
  UINT64 CopyPages = 0;
  // CountOf gives the allocations made so far, so adding 1 selects the one that the coming Call
  // makes. The hook runs once the pages are assigned and before the driver copies into them.
  M.Calls.AfterNth("AllocatePages", M.Calls.CountOf("AllocatePages") + 1,
                   [&](const sim::CallLog::Call &Allocation) {
                     Copy = Allocation.Outputs.at(0);
                     CopyPages = Allocation.Arguments.at(2);
                     // Confirms that the page about to be freed really adjoins the copy; if it did
                     // not, a read past the copy might not fault. A failed ASSERT here leaves only
                     // the hook, not the test.
                     ASSERT_EQ(Copy + CopyPages * EFI_PAGE_SIZE, Spacer);
                     ASSERT_EQ(M.Memory.FreePages(Spacer, 1), EFI_SUCCESS);
                     M.Memory.Store(SizeField, Case.SizeAfter);
                   });
  EXPECT_EQ(Call(), Case.Status);
  EXPECT_FALSE(Trap.Faulted()) << "read at " << std::hex << Trap.Address() << ", the copy ends at "
                               << Copy + CopyPages * EFI_PAGE_SIZE;
  EXPECT_TRUE(M.Faults().empty());
  // Copy is set only in the hook, so 0 would mean that the driver never allocated and the change
  // never took place.
  ASSERT_NE(Copy, 0u) << "the copy was allocated";
  EXPECT_EQ(Serial(), Line(Case.Message));
  if (Case.Status == EFI_SUCCESS) {
    EXPECT_EQ(Address, Copy);
    // A smaller size is accepted: the size handed out and the checksum both follow the field in
    // the copy, not the one tested earlier.
    EXPECT_EQ(Size, Case.SizeAfter);
    EXPECT_EQ(ByteSum(CopyBytes(Case.SizeAfter), Case.SizeAfter), 0);
    return;
  }
  ExpectOutputsUnwritten();
  // The refused copy has been freed, so both its address and its page count have to be forgotten,
  // or the next call would free it again.
  EXPECT_EQ(mVbtCopy, 0u);
  EXPECT_EQ(mVbtCopyPages, 0u);
  ASSERT_EQ(Frees().size(), 1u) << "the refused copy is released";
  EXPECT_EQ(Frees()[0].Arguments, (std::vector<UINT64>{Copy, CopyPages}));
  // Once the OpRegion holds still again, the next call has no copy to free.
  M.Memory.Store(SizeField, Case.Length);
  EXPECT_EQ(Call(), EFI_SUCCESS);
  EXPECT_EQ(Size, Case.Length);
  EXPECT_EQ(Frees().size(), 1u);
}

// The limit is the size the driver saw first, not the room there is: 0x1800 would fit the mailbox
// but is refused after 0x1000. The raw VBT of 0x1001 bytes takes 2 pages, so 0x1F00 stays inside
// them, where only junk would be summed, and 0xFFFF runs past them.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedUnderTheCopy,
    ::testing::Values(
        ChangeCase{"MailboxGrowsPastItsPages", false, 0x1000, 0xFFFF, EFI_INVALID_PARAMETER,
                   "VBT Header reports larger size (0xFFFF) than OpRegion VBT Mailbox (0x1000)"},
        ChangeCase{"MailboxGrowsWithinIt", false, 0x1000, 0x1800, EFI_INVALID_PARAMETER,
                   "VBT Header reports larger size (0x1800) than OpRegion VBT Mailbox (0x1000)"},
        ChangeCase{"MailboxGrowsByOne", false, 0x1000, 0x1001, EFI_INVALID_PARAMETER,
                   "VBT Header reports larger size (0x1001) than OpRegion VBT Mailbox (0x1000)"},
        ChangeCase{"MailboxShrinks", false, 0x1000, 0x800, EFI_SUCCESS,
                   "VBT Version 228 size 0x800"},
        ChangeCase{"RawGrowsIntoThePageTail", true, 0x1001, 0x1F00, EFI_INVALID_PARAMETER,
                   "VBT Header reports larger size (0x1F00) than OpRegion raw VBT (0x1001)"},
        ChangeCase{"RawGrowsPastItsPages", true, 0x1001, 0xFFFF, EFI_INVALID_PARAMETER,
                   "VBT Header reports larger size (0xFFFF) than OpRegion raw VBT (0x1001)"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Four port accesses make up one configuration read (save, select, data, restore), so ASLS is read
// just once in a call.
TEST_F(GetVbt, LegacyAccessFindsTheOpRegionToo) {
  mPciExpressAccess = FALSE;
  PlaceOpRegion(fixtures::MakeMailboxOpRegion(0x800, 7));
  EXPECT_EQ(Call(), EFI_SUCCESS);
  EXPECT_EQ(Serial(), Line("VBT Version 7 size 0x800"));
  EXPECT_EQ(M.Ports.LogFor(0xCF8, 8).size(), 4u);
}

} // namespace
