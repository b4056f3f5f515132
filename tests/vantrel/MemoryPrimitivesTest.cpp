// SPDX-License-Identifier: BSD-2-Clause
// CopyMem, ZeroMem and CompareMem: results against the obvious meaning, and their range checks.
#include "VantrelMachine.h"

#include "support/MemoryPrimitives.h"

#include <array>
#include <cstring>
#include <numeric>

namespace {

using vantrel_test::VantrelMachine;

// Compares the driver's memory routines with memmove or with hand-worked results, then feeds them
// ranges that their checks must reject. The good cases run on small local arrays and look at bytes
// outside the range too. The rejected ones run under M.Run, since a failed check halts the driver,
// and are recognised by their serial text. CompareMem with equal pointers or length 0 must not
// touch memory at all.
constexpr UINTN kTop = 0xFFFFFFFFFFFFFFF0ULL; // 16 bytes below the end of the address space

// Destination and Source are offsets into one buffer of 64 bytes, which lets the two ranges
// overlap; both must end within it.
struct CopyCase {
  const char *Name;
  size_t Destination;
  size_t Source;
  size_t Length;
};

void PrintTo(const CopyCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class CopyMemCases : public VantrelMachine, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyMemCases, MovesAsIfThroughATemporaryBuffer) {
  std::array<UINT8, 64> Got;
  // The values 1 to 64 are all different, so a byte that is misplaced or copied twice shows up.
  std::iota(Got.begin(), Got.end(), UINT8{1});
  std::array<UINT8, 64> Want = Got;
  const CopyCase &Case = GetParam();
  std::memmove(Want.data() + Case.Destination, Want.data() + Case.Source, Case.Length);
  EXPECT_EQ(CopyMem(Got.data() + Case.Destination, Got.data() + Case.Source, Case.Length),
            Got.data() + Case.Destination);
  // Compares the whole buffer, so a write outside the destination fails as well.
  EXPECT_EQ(Got, Want);
}

// Direction matters when the ranges overlap. ShiftUpByOne moves the values 11 to 14 from offset 10
// to 11: going forwards would overwrite each byte before it is read and leave 11 four times. The
// lengths 16, 7 and 13 cover whole 8-byte words, single bytes and a mix of both.
INSTANTIATE_TEST_SUITE_P(
    Layouts, CopyMemCases,
    ::testing::Values(CopyCase{"ThirteenBytesApart", 32, 0, 13},
                      CopyCase{"ShiftUpByOne", 11, 10, 4},   // backwards
                      CopyCase{"ShiftDownByOne", 9, 10, 4},  // forwards
                      CopyCase{"LongOverlapUp", 3, 0, 50},   // backwards over many words
                      CopyCase{"LongOverlapDown", 0, 3, 50}, // forwards over many words
                      CopyCase{"AdjacentAbove", 20, 10, 10}, // touching, not overlapping
                      CopyCase{"SamePlace", 5, 5, 20}, CopyCase{"Nothing", 1, 40, 0},
                      CopyCase{"WordsOnly", 40, 0, 16}, CopyCase{"BytesOnly", 40, 0, 7}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Starts at an odd offset with an odd length: bytes 3 to 15 become 0, and their neighbours on both
// sides keep 0xEE.
TEST_F(VantrelMachine, ZeroMemClearsExactlyItsRange) {
  std::array<UINT8, 32> Bytes;
  Bytes.fill(0xEE);
  EXPECT_EQ(ZeroMem(Bytes.data() + 3, 13), Bytes.data() + 3);
  for (size_t Index = 0; Index < Bytes.size(); Index++) {
    EXPECT_EQ(Bytes[Index], Index >= 3 && Index < 16 ? 0 : 0xEE) << Index;
  }
}

TEST_F(VantrelMachine, CompareMemGivesTheFirstDifferenceAsUnsignedBytes) {
  const UINT8 Low[] = {0x01};
  const UINT8 High[] = {0xFF};
  // As unsigned bytes this is 1 - 255 = -254. Signed bytes would give 1 - (-1) = 2, with the wrong
  // sign.
  EXPECT_EQ(CompareMem(Low, High, 1), -254);
  EXPECT_EQ(CompareMem(High, Low, 1), 254);
  std::array<UINT8, 13> A;
  std::iota(A.begin(), A.end(), UINT8{0});
  std::array<UINT8, 13> B = A;
  EXPECT_EQ(CompareMem(A.data(), B.data(), 13), 0);
  B[12] = 20;
  // The result is the difference itself, 12 - 20 = -8, not just -1, 0 or 1.
  EXPECT_EQ(CompareMem(A.data(), B.data(), 13), 12 - 20);
  EXPECT_EQ(CompareMem(A.data(), B.data(), 12), 0) << "the difference lies past Length";
  B[0] = 0x80;
  EXPECT_EQ(CompareMem(A.data(), B.data(), 13), -0x80) << "the first difference counts";
}

// Freed pages of the machine are mapped without access: any read of them would fault.
TEST_F(VantrelMachine, CompareMemReadsNothingForEqualPointersOrLengthZero) {
  EFI_PHYSICAL_ADDRESS Page = 0xFFFFFFFF;
  // Allocating and freeing a page is how the test gets an address that is certain to have no
  // access.
  ASSERT_EQ(M.Memory.AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, Page), EFI_SUCCESS);
  ASSERT_EQ(M.Memory.FreePages(Page, 1), EFI_SUCCESS);
  const auto *Unreadable = reinterpret_cast<const VOID *>(Page);
  EXPECT_TRUE(M.Run([&] {
    EXPECT_EQ(CompareMem(Unreadable, Unreadable, 16), 0);
    EXPECT_EQ(CompareMem(Unreadable, reinterpret_cast<const VOID *>(Page + 16), 0), 0);
    // Length 0 has to be handled before the range checks: Length - 1 would wrap to the largest
    // value and fail against this address. The null pointer must pass for the same reason.
    EXPECT_EQ(CompareMem(nullptr, reinterpret_cast<const VOID *>(0xFFFFFFFFFFFFFFFFULL), 0), 0);
  }));
  EXPECT_EQ(Serial(), "") << "Length 0 raises no check";
}

struct CheckCase {
  const char *Name;
  // A plain function pointer, so the lambdas in the table cannot capture and get the valid buffer
  // as their argument.
  void (*Call)(UINT8 *Valid);
  const char *Description;
};

void PrintTo(const CheckCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class RangeChecks : public VantrelMachine, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(RangeChecks, ReportTheirDescriptionAndStop) {
  std::array<UINT8, 64> Valid{};
  UINT8 *Buffer = Valid.data();
  void (*Call)(UINT8 *) = GetParam().Call;
  // False means that the driver halted at its check and did not return from the call.
  EXPECT_FALSE(M.Run([&] { Call(Buffer); }));
  std::string Prefix = "ASSERT [Vantrel] Vantrel/support/MemoryPrimitives.cpp(";
  std::string Suffix = std::string("): ") + GetParam().Description + "\r\n";
  std::string Text = Serial();
  // Leaves room for the line number between the two parts, so they cannot overlap and the
  // subtraction below cannot wrap.
  ASSERT_GT(Text.size(), Prefix.size() + Suffix.size()) << Text;
  EXPECT_EQ(Text.substr(0, Prefix.size()), Prefix) << Text;
  EXPECT_EQ(Text.substr(Text.size() - Suffix.size()), Suffix) << Text;
  EXPECT_EQ(Valid, (std::array<UINT8, 64>{})) << "nothing moved before the check";
}

VOID *At(UINTN Address) {
  return reinterpret_cast<VOID *>(Address);
}

// From kTop there are 16 bytes left. For 0x20 bytes the copy and compare checks see 0x1F against
// 0xF; ZeroMem sees 0x11 against 0x10, one byte too many. ZeroMem rejects a null buffer even for
// length 0, where CompareMem accepts one.
INSTANTIATE_TEST_SUITE_P(
    Checks, RangeChecks,
    ::testing::Values(
        CheckCase{"CopyDestinationWraps", [](UINT8 *V) { CopyMem(At(kTop), V, 0x20); },
                  "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)DestinationBuffer)"},
        CheckCase{"CopySourceWraps", [](UINT8 *V) { CopyMem(V, At(kTop), 0x20); },
                  "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)SourceBuffer)"},
        CheckCase{"ZeroNull", [](UINT8 *) { ZeroMem(nullptr, 0); }, "Buffer != ((void *) 0)"},
        CheckCase{"ZeroWraps", [](UINT8 *) { ZeroMem(At(kTop), 0x11); },
                  "Length <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer + 1)"},
        CheckCase{"CompareNullDestination", [](UINT8 *V) { CompareMem(nullptr, V, 4); },
                  "DestinationBuffer != ((void *) 0)"},
        CheckCase{"CompareSourceWraps", [](UINT8 *V) { CompareMem(V, At(kTop), 0x20); },
                  "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)SourceBuffer)"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
