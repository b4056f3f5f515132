// SPDX-License-Identifier: BSD-2-Clause
// Physical memory of the simulated machine: a window of host memory mapped at a fixed address
// below 2 GiB (where AddressSanitizer leaves application memory alone), so that a driver's
// pointer is the physical address it stands for, as in the DXE phase. The window is carved into
// typed page ranges like a UEFI memory map. Pages that are not allocated are mapped without
// access, so a driver that touches memory it does not own faults as it would on a machine that
// punishes it; freshly allocated pages hold junk, as firmware hands them out uncleared.
#pragma once

#include "ByteOrder.h"
#include "Pages.h"
#include "Uefi/Uefi.h"

#include <cstddef>
#include <map>
#include <span>
#include <type_traits>
#include <vector>

namespace sim {

class PhysicalMemory {
public:
  static constexpr UINT64 kBase = 0x40000000;
  static constexpr UINT64 kSize = 0x20000000; // 512 MiB
  // Above the RAM, as above a real machine's low memory, lies address space with nothing
  // behind it: reserved without access, so that nothing of the host lands there and a driver
  // that reads past the top of RAM faults instead of reading the host's memory.
  static constexpr UINT64 kGuardSize = 0x10000000; // 256 MiB
  static constexpr UINT64 kGuardStart = kBase + kSize;
  static constexpr UINT64 kPages = kSize / EFI_PAGE_SIZE;
  static constexpr UINT8 kJunkByte = 0xAF;

  struct Range {
    EFI_PHYSICAL_ADDRESS Start = 0;
    UINT64 Pages = 0;
    EFI_MEMORY_TYPE Type = EfiConventionalMemory;

    EFI_PHYSICAL_ADDRESS End() const { return Start + Pages * EFI_PAGE_SIZE; }
    bool operator==(const Range &) const = default;
  };

  PhysicalMemory();
  ~PhysicalMemory();
  PhysicalMemory(const PhysicalMemory &) = delete;
  PhysicalMemory &operator=(const PhysicalMemory &) = delete;

  // The AllocatePages and FreePages services, with the UEFI statuses. Allocations are placed
  // top-down, as the platform firmware places them.
  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                           EFI_PHYSICAL_ADDRESS &Address);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS Address, UINTN Pages);

  // The whole window in ascending order, free pages as EfiConventionalMemory, neighbouring
  // ranges of one type merged.
  std::vector<Range> Map() const;
  // Only the ranges that are allocated.
  std::vector<Range> Allocations() const;
  // The type of the page holding Address; EfiConventionalMemory when free.
  EFI_MEMORY_TYPE TypeAt(EFI_PHYSICAL_ADDRESS Address) const;
  // Every byte of [Address, Address + Length) lies in allocated pages of the window.
  bool IsAllocated(EFI_PHYSICAL_ADDRESS Address, UINT64 Length) const;
  static bool InWindow(EFI_PHYSICAL_ADDRESS Address, UINT64 Length);
  // In the window or the guard above it: an address whose touch the machine punishes.
  static bool InAddressSpace(EFI_PHYSICAL_ADDRESS Address);
  UINT64 FreePageCount() const;

  // Host access for tests and devices, to allocated memory only.
  UINT8 *At(EFI_PHYSICAL_ADDRESS Address, UINT64 Length);
  void Write(EFI_PHYSICAL_ADDRESS Address, std::span<const UINT8> Bytes);
  std::vector<UINT8> Read(EFI_PHYSICAL_ADDRESS Address, UINT64 Length) const;
  // A number of sizeof(T) bytes, little-endian as the processor keeps it, in allocated memory.
  template <typename T>
  T Load(EFI_PHYSICAL_ADDRESS Address) const;
  template <typename T>
  void Store(EFI_PHYSICAL_ADDRESS Address, T Value);
  bool AllBytesAre(EFI_PHYSICAL_ADDRESS Address, UINT64 Length, UINT8 Value) const;

private:
  using RangeMap = std::map<EFI_PHYSICAL_ADDRESS, Range>;

  RangeMap::iterator Split(EFI_PHYSICAL_ADDRESS Address);
  void Retype(EFI_PHYSICAL_ADDRESS Start, UINT64 Pages, EFI_MEMORY_TYPE Type);
  void Coalesce();
  bool FindFree(EFI_ALLOCATE_TYPE Type, UINTN Pages, EFI_PHYSICAL_ADDRESS Limit,
                EFI_PHYSICAL_ADDRESS &Found) const;
  bool RangeHasType(EFI_PHYSICAL_ADDRESS Start, UINT64 Pages, bool WantFree) const;

  RangeMap Ranges_;
};

template <typename T>
T PhysicalMemory::Load(EFI_PHYSICAL_ADDRESS Address) const {
  static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(UINT64));
  return static_cast<T>(ReadLittleEndian(Read(Address, sizeof(T)).data(), sizeof(T)));
}

template <typename T>
void PhysicalMemory::Store(EFI_PHYSICAL_ADDRESS Address, T Value) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= sizeof(UINT64));
  WriteLittleEndian(At(Address, sizeof(T)), Value, sizeof(T));
}

} // namespace sim
