// SPDX-License-Identifier: BSD-2-Clause
// The simulated memory map behaves as the platform firmware's: top-down placement under a
// ceiling, exact placement, refusal to free what was not allocated, and pages that fault
// unless allocated.
#include "sim/Machine.h"

#include <gtest/gtest.h>

namespace {

using sim::PhysicalMemory;
// The first address past the simulated memory.
constexpr UINT64 kTop = PhysicalMemory::kBase + PhysicalMemory::kSize;

TEST(Memory, AllocatesTopDownBelowTheCeiling) {
  sim::Machine M;
  // The address goes in as the ceiling and comes back as the start of the block. This ceiling does
  // not limit the choice, so the block ends at the top of memory.
  EFI_PHYSICAL_ADDRESS Address = 0xFFFFFFFF;
  ASSERT_EQ(M.Memory.AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, 2, Address), EFI_SUCCESS);
  EXPECT_EQ(Address, kTop - 2 * EFI_PAGE_SIZE);
  EXPECT_EQ(M.Memory.TypeAt(Address), EfiACPIMemoryNVS);

  // The ceiling is the highest address the block may use. The page at offset 0x10000 would end at
  // 0x10FFF, above 0x10123, so the highest page that fits starts at 0xF000.
  EFI_PHYSICAL_ADDRESS Ceiling = PhysicalMemory::kBase + 0x10000 + 0x123;
  ASSERT_EQ(M.Memory.AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 1, Ceiling),
            EFI_SUCCESS);
  EXPECT_EQ(Ceiling, PhysicalMemory::kBase + 0xF000);

  EFI_PHYSICAL_ADDRESS TooLow = PhysicalMemory::kBase - 1;
  EXPECT_EQ(M.Memory.AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, 1, TooLow),
            EFI_OUT_OF_RESOURCES);
  // A failed allocation leaves the caller's address as it was.
  EXPECT_EQ(TooLow, PhysicalMemory::kBase - 1);
}

TEST(Memory, FreshPagesHoldJunkAndFreedOnesAreGone) {
  sim::Machine M;
  EFI_PHYSICAL_ADDRESS Address = 0;
  ASSERT_EQ(M.Memory.AllocatePages(AllocateAnyPages, EfiBootServicesData, 3, Address), EFI_SUCCESS);
  EXPECT_TRUE(M.Memory.AllBytesAre(Address, 3 * EFI_PAGE_SIZE, PhysicalMemory::kJunkByte));
  // Part of an allocation can be freed: the middle page of three goes, and its neighbours stay.
  // One byte beyond the first page is then already unallocated.
  EXPECT_EQ(M.Memory.FreePages(Address + EFI_PAGE_SIZE, 1), EFI_SUCCESS);
  EXPECT_TRUE(M.Memory.IsAllocated(Address, EFI_PAGE_SIZE));
  EXPECT_FALSE(M.Memory.IsAllocated(Address, EFI_PAGE_SIZE + 1));
  EXPECT_EQ(M.Memory.FreePages(Address + EFI_PAGE_SIZE, 1), EFI_NOT_FOUND);
  // An unaligned address is refused as invalid, whereas an aligned page that is already free is
  // not found.
  EXPECT_EQ(M.Memory.FreePages(Address + 1, 1), EFI_INVALID_PARAMETER);
  // The death test makes the access in a child process, so the fault does not end the test run.
  // Volatile keeps the compiler from dropping the store.
  EXPECT_DEATH(*reinterpret_cast<volatile UINT8 *>(Address + EFI_PAGE_SIZE) = 0, "");
}

TEST(Memory, AllocateAddressTakesExactlyThosePages) {
  sim::Machine M;
  EFI_PHYSICAL_ADDRESS Address = PhysicalMemory::kBase + 0x300000;
  ASSERT_EQ(M.Memory.AllocatePages(AllocateAddress, EfiLoaderData, 4, Address), EFI_SUCCESS);
  EXPECT_EQ(Address, PhysicalMemory::kBase + 0x300000);
  EXPECT_EQ(M.Memory.AllocatePages(AllocateAddress, EfiLoaderData, 1, Address), EFI_NOT_FOUND);
  // The 4 pages split the free memory, so the map has three ranges: free, allocated, free.
  std::vector<PhysicalMemory::Range> Map = M.Memory.Map();
  ASSERT_EQ(Map.size(), 3u);
  EXPECT_EQ(Map[1], (PhysicalMemory::Range{PhysicalMemory::kBase + 0x300000, 4, EfiLoaderData}));
}

TEST(Memory, RefusesWhatFirmwareRefuses) {
  sim::Machine M;
  EFI_PHYSICAL_ADDRESS Address = 0;
  // The allocation types run from 0 to 2, so 3 is the first invalid one. EfiConventionalMemory,
  // refused next, marks free memory and cannot be allocated as a type.
  EXPECT_EQ(M.Memory.AllocatePages(3, EfiLoaderData, 1, Address), EFI_INVALID_PARAMETER);
  EXPECT_EQ(M.Memory.AllocatePages(AllocateAnyPages, EfiConventionalMemory, 1, Address),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(
      M.Memory.AllocatePages(AllocateAnyPages, EfiLoaderData, PhysicalMemory::kPages + 1, Address),
      EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(M.Memory.FreePages(0x1000, 1), EFI_NOT_FOUND);
  EXPECT_TRUE(M.Memory.Allocations().empty());
}

} // namespace
