// SPDX-License-Identifier: BSD-2-Clause
// What the simulated machine punishes as a real one would: a touch of a page that is not
// allocated halts it with the address (through the page fault trap), and a free of memory that
// is not allocated is a fault of the caller.
#include "sim/Machine.h"
#include "sim/PageFaultTrap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class Punishment : public ::testing::Test {
protected:
  // Pages in the middle of the window, with free pages on both sides inside it.
  EFI_PHYSICAL_ADDRESS Allocate(UINTN Pages) {
    EFI_PHYSICAL_ADDRESS Address = sim::PhysicalMemory::kBase + sim::PhysicalMemory::kSize / 2;
    EXPECT_EQ(M.Memory.AllocatePages(AllocateMaxAddress, EfiBootServicesData, Pages, Address),
              EFI_SUCCESS);
    return Address;
  }

  // The trap goes in first and out last, around the machine.
  sim::PageFaultTrap Trap;
  sim::Machine M;
};

struct Touch {
  const char *Name;
  INT64 Offset; // from the start of one allocated page
  bool Write;
  bool FreedFirst; // the page is freed before the touch
  INT64 Faulting;  // the offset the trap reports
};

const Touch kTouches[] = {
    {"byte after the page", 4096, false, false, 4096},
    {"byte before the page", -1, false, false, -1},
    {"write after the page", 4096, true, false, 4096},
    {"read of a freed page", 16, false, true, 16},
    {"write to a freed page", 16, true, true, 16},
    {"word running into the next page", 4092, false, false, 4096},
};

void Access(UINT64 Address, bool Write, bool Word) {
  if (Word) {
    UINT64 Value = 0;
    std::memcpy(&Value, reinterpret_cast<const void *>(Address), sizeof(Value));
    EXPECT_EQ(Value, 0u) << "the word read returned";
  } else if (Write) {
    *reinterpret_cast<volatile UINT8 *>(Address) = 1;
  } else {
    EXPECT_EQ(*reinterpret_cast<volatile const UINT8 *>(Address), 0) << "the read returned";
  }
}

TEST_F(Punishment, TouchOutsideAllocatedPagesHaltsWithTheFaultingByte) {
  for (const Touch &Case : kTouches) {
    SCOPED_TRACE(Case.Name);
    Trap.Clear();
    EFI_PHYSICAL_ADDRESS Page = Allocate(1);
    if (Case.FreedFirst) {
      ASSERT_EQ(M.Memory.FreePages(Page, 1), EFI_SUCCESS);
    }
    const bool Word = Case.Faulting != Case.Offset;
    EXPECT_FALSE(M.Run([&] { Access(Page + Case.Offset, Case.Write, Word); }));
    ASSERT_TRUE(Trap.Faulted());
    EXPECT_EQ(Trap.Address(), Page + Case.Faulting);
    EXPECT_EQ(Trap.Wrote(), Case.Write);
    EXPECT_NE(M.HaltReason().find(Case.Write ? "write" : "read"), std::string::npos)
        << M.HaltReason();
    if (!Case.FreedFirst) {
      ASSERT_EQ(M.Memory.FreePages(Page, 1), EFI_SUCCESS);
    }
  }
}

TEST_F(Punishment, AllocatedPagesAndLaterRunsAreUntouchedByTheTrap) {
  EFI_PHYSICAL_ADDRESS Pages = Allocate(2);
  EXPECT_FALSE(M.Run([&] { Access(Pages + 2 * 4096, false, false); }));
  Trap.Clear();
  EXPECT_TRUE(M.Run([&] {
    *reinterpret_cast<volatile UINT8 *>(Pages + 4095) = 7;
    *reinterpret_cast<volatile UINT8 *>(Pages + 4096) = 8;
  }));
  EXPECT_FALSE(Trap.Faulted());
  EXPECT_EQ(M.Memory.Read(Pages + 4095, 2), (std::vector<UINT8>{7, 8}));
}

// Past the top of RAM lies the guard, the machine's as well: a read running off the end of the
// highest page halts there instead of reading whatever the host has mapped.
TEST_F(Punishment, ReadPastTheTopOfRamHaltsInTheGuard) {
  constexpr EFI_PHYSICAL_ADDRESS kTop = sim::PhysicalMemory::kGuardStart;
  EFI_PHYSICAL_ADDRESS Page = kTop - 4096;
  ASSERT_EQ(M.Memory.AllocatePages(AllocateAddress, EfiBootServicesData, 1, Page), EFI_SUCCESS);
  for (UINT64 Offset : {UINT64{0}, sim::PhysicalMemory::kGuardSize - 1}) {
    SCOPED_TRACE(Offset);
    Trap.Clear();
    EXPECT_FALSE(M.Run([&] { Access(kTop + Offset, false, false); }));
    ASSERT_TRUE(Trap.Faulted());
    EXPECT_EQ(Trap.Address(), kTop + Offset);
  }
}

TEST_F(Punishment, FaultOutsideRunIsFatal) {
  EFI_PHYSICAL_ADDRESS Page = Allocate(1);
  EXPECT_DEATH(Access(Page + 4096, false, false), "halted outside Machine::Run: page fault");
}

struct BadFree {
  const char *Name;
  INT64 Offset; // from the start of a two-page allocation
  UINTN Pages;
  EFI_STATUS Status;
};

const BadFree kBadFrees[] = {
    {"pages never allocated", 2 * 4096, 1, EFI_NOT_FOUND},
    {"one page too many", 0, 3, EFI_NOT_FOUND},
    {"starting before the allocation", -4096, 2, EFI_NOT_FOUND},
    {"not page aligned", 8, 1, EFI_INVALID_PARAMETER},
    {"no pages", 0, 0, EFI_INVALID_PARAMETER},
};

TEST_F(Punishment, FreeOfMemoryNotAllocatedIsAFaultAndChangesNothing) {
  EFI_BOOT_SERVICES &Bs = M.Firmware.BootServices;
  for (const BadFree &Case : kBadFrees) {
    SCOPED_TRACE(Case.Name);
    EFI_PHYSICAL_ADDRESS Pages = Allocate(2);
    const auto Before = M.Memory.Allocations();
    const size_t Faults = M.Faults().size();
    EXPECT_EQ(Bs.FreePages(Pages + Case.Offset, Case.Pages), Case.Status);
    EXPECT_EQ(M.Faults().size(), Faults + 1);
    EXPECT_EQ(M.Memory.Allocations(), Before);
    ASSERT_EQ(M.Memory.FreePages(Pages, 2), EFI_SUCCESS);
  }
}

TEST_F(Punishment, SecondFreeOfPagesIsAFaultTheFirstIsNot) {
  EFI_BOOT_SERVICES &Bs = M.Firmware.BootServices;
  EFI_PHYSICAL_ADDRESS Pages = Allocate(2);
  EXPECT_EQ(Bs.FreePages(Pages, 2), EFI_SUCCESS);
  EXPECT_TRUE(M.Faults().empty());
  EXPECT_EQ(Bs.FreePages(Pages, 2), EFI_NOT_FOUND);
  ASSERT_EQ(M.Faults().size(), 1u);
  EXPECT_NE(M.Faults()[0].find("not allocated"), std::string::npos) << M.Faults()[0];
}

} // namespace
