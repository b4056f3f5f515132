// SPDX-License-Identifier: BSD-2-Clause
// The aligned page allocator: which pages of the oversized block are kept and which go back.
#include "QuorvelFixture.h"

#include "Pages.h"

namespace quorvel_test {
namespace {

using sim::PhysicalMemory;

constexpr UINT64 kBasePage = PhysicalMemory::kBase / EFI_PAGE_SIZE; // a multiple of 256
// One past the window's last page, so kTopPage - Page counts the pages from Page to the window's
// end.
constexpr UINT64 kTopPage = (PhysicalMemory::kBase + PhysicalMemory::kSize) / EFI_PAGE_SIZE;

UINT64 PageAddress(UINT64 Page) {
  return Page * EFI_PAGE_SIZE;
}

class AlignedPages : public QuorvelTest {
protected:
  AlignedPages() { BindServices(); }

  // Leaves free only the pages below Page + Pages, so that a top-down allocation of Pages pages
  // lands at Page.
  void PlaceNextBlockAt(UINT64 Page, UINT64 Pages) {
    // The filler is taken straight from M.Memory, so the allocator's own request is still the
    // first AllocatePages call logged, and its EfiBootServicesData type keeps it out of the
    // reserved ranges the tests compare.
    EFI_PHYSICAL_ADDRESS Above = PageAddress(Page + Pages);
    ASSERT_EQ(M.Memory.AllocatePages(AllocateAddress, EfiBootServicesData, kTopPage - Page - Pages,
                                     Above),
              EFI_SUCCESS);
  }

  std::vector<std::vector<UINT64>> FreedRanges() const {
    std::vector<std::vector<UINT64>> Freed;
    // Each entry holds a start address and a page count in call order, so comparing the whole list
    // also checks that the head goes back before the tail.
    for (const auto &Call : M.Calls.Of("FreePages")) {
      Freed.push_back(Call.Arguments);
    }
    return Freed;
  }

  EFI_STATUS Allocate(UINTN Pages, UINTN Alignment, EFI_PHYSICAL_ADDRESS *Address) {
    // Zero equals EFI_SUCCESS, so a halt inside the allocator shows only through the EXPECT_TRUE
    // below.
    EFI_STATUS Status = 0;
    EXPECT_TRUE(M.Run([&] {
      Status = AllocateAligned32BitPages(EfiReservedMemoryType, Pages, Alignment, Address);
    }));
    return Status;
  }
};

struct WorkedCase {
  const char *Name;
  UINT64 BlockPage; // relative to the window's first page
  UINT64 KeptPage;
  std::vector<std::vector<UINT64>> Freed; // start page and count, relative
};

void PrintTo(const WorkedCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class AlignedPagesWorked : public AlignedPages, public ::testing::WithParamInterface<WorkedCase> {};

TEST_P(AlignedPagesWorked, KeepsTheAlignedRunAndFreesHeadAndTail) {
  const WorkedCase &Case = GetParam();
  // Reaching a multiple of 256 can cost up to 255 pages, so 3 pages need a block of 258.
  PlaceNextBlockAt(kBasePage + Case.BlockPage, 3 + 255);
  EFI_PHYSICAL_ADDRESS Address = 0;
  ASSERT_EQ(Allocate(3, 256, &Address), EFI_SUCCESS);
  EXPECT_EQ(Address, PageAddress(kBasePage + Case.KeptPage));
  const auto Request = M.Calls.Of("AllocatePages")[0].Arguments;
  EXPECT_EQ(Request,
            (std::vector<UINT64>{AllocateMaxAddress, EfiReservedMemoryType, 258, 0xFFFFFFFF}));
  std::vector<std::vector<UINT64>> Expected;
  for (const auto &Range : Case.Freed) {
    Expected.push_back({PageAddress(kBasePage + Range[0]), Range[1]});
  }
  EXPECT_EQ(FreedRanges(), Expected);
  EXPECT_EQ(AllocationsOf(EfiReservedMemoryType),
            (std::vector<PhysicalMemory::Range>{{Address, 3, EfiReservedMemoryType}}));
}

// In the first row the block covers pages 300 to 557. The next multiple of 256 is 512, so the head
// is 512 - 300 = 212 pages, pages 512 to 514 stay, and the tail is 558 - 515 = 43 pages from 515.
// Head and tail add up to 255 in each row, and an empty head gets no FreePages call.
const WorkedCase kWorkedCases[] = {
    {"BlockAtPage300", 300, 512, {{300, 212}, {515, 43}}},
    {"BlockAlreadyAligned", 256, 256, {{259, 255}}},
    {"BlockOnePageShortOfAlignment", 511, 512, {{511, 1}, {515, 254}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, AlignedPagesWorked, ::testing::ValuesIn(kWorkedCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(AlignedPages, AlignmentOfOnePageFreesNothing) {
  EFI_PHYSICAL_ADDRESS Address = 0;
  ASSERT_EQ(Allocate(5, 1, &Address), EFI_SUCCESS);
  // No slack is needed here: 5 + (1 - 1) pages.
  EXPECT_EQ(M.Calls.Of("AllocatePages")[0].Arguments[2], 5u);
  EXPECT_TRUE(FreedRanges().empty());
  EXPECT_EQ(AllocationsOf(EfiReservedMemoryType),
            (std::vector<PhysicalMemory::Range>{{Address, 5, EfiReservedMemoryType}}));
}

TEST_F(AlignedPages, FailedAllocationReturnsItsStatusAndLeavesAddressAlone) {
  M.Calls.FailNth("AllocatePages", 1, EFI_OUT_OF_RESOURCES);
  // A marker value that a write by the failing call would replace.
  EFI_PHYSICAL_ADDRESS Address = 0x1234;
  EXPECT_EQ(Allocate(3, 256, &Address), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Address, 0x1234u);
  EXPECT_TRUE(FreedRanges().empty());
}

TEST_F(AlignedPages, BlockLiesWhollyBelow4GiB) {
  EFI_PHYSICAL_ADDRESS Address = 0;
  ASSERT_EQ(Allocate(257, 256, &Address), EFI_SUCCESS);
  // 256 pages of 4 KiB make 1 MiB, hence 1 << 20.
  EXPECT_EQ(Address % (1 << 20), 0u);
  EXPECT_LE(Address + PageAddress(257) - 1, 0xFFFFFFFFu);
}

} // namespace
} // namespace quorvel_test
