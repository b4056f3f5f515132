// SPDX-License-Identifier: BSD-2-Clause
#include "sim/PhysicalMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

// One window per process, with its guard, mapped on first use and kept: each machine resets
// it. The guard is never given access.
UINT8 *Window() {
  // The initializer of a function-local static runs once, on the first call, so later machines get
  // the same mapping back.
  static UINT8 *Mapped = [] {
    // A simulated physical address is used directly as a host pointer, so the window has to sit
    // exactly at kBase. MAP_FIXED_NOREPLACE refuses to displace a mapping that is already there.
    void *Address = mmap(reinterpret_cast<void *>(PhysicalMemory::kBase),
                         PhysicalMemory::kSize + PhysicalMemory::kGuardSize, PROT_NONE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE | MAP_NORESERVE, -1, 0);
    // Comparing with kBase catches MAP_FAILED and also a kernel that does not know
    // MAP_FIXED_NOREPLACE, which may take the address as a hint and map elsewhere.
    if (Address != reinterpret_cast<void *>(PhysicalMemory::kBase)) {
      std::fprintf(stderr, "sim: cannot map the RAM window at %#llx\n",
                   static_cast<unsigned long long>(PhysicalMemory::kBase));
      std::abort();
    }
    return static_cast<UINT8 *>(Address);
  }();
  return Mapped;
}

// Start must be page aligned for mprotect. A failure ends the process, since Ranges_ and the real
// page access would otherwise disagree.
void Protect(EFI_PHYSICAL_ADDRESS Start, UINT64 Pages, bool Accessible) {
  int Protection = Accessible ? PROT_READ | PROT_WRITE : PROT_NONE;
  if (mprotect(reinterpret_cast<void *>(Start), Pages * EFI_PAGE_SIZE, Protection) != 0) {
    std::perror("sim: mprotect");
    std::abort();
  }
}

bool IsFreeType(EFI_MEMORY_TYPE Type) {
  return Type == EfiConventionalMemory;
}

// Memory types a caller may ask AllocatePages for.
bool IsAllocatableType(EFI_MEMORY_TYPE Type) {
  // The UEFI standard reserves the types from EfiMaxMemoryType to 0x6FFFFFFF; those from
  // 0x70000000 on are for OEMs and OS loaders and pass.
  if (Type >= EfiMaxMemoryType && Type < 0x70000000) {
    return false;
  }
  return Type != EfiConventionalMemory && Type != EfiPersistentMemory;
}

} // namespace

// Ranges_ starts as one free range over the whole window. The ranges must go on tiling it without
// gaps, because the lookups step back from upper_bound without checking for the beginning.
PhysicalMemory::PhysicalMemory() {
  Window();
  Ranges_[kBase] = Range{kBase, kPages, EfiConventionalMemory};
}

PhysicalMemory::~PhysicalMemory() {
  Protect(kBase, kPages, false);
  // Gives the page contents back to the host while the mapping itself stays for the next machine.
  madvise(reinterpret_cast<void *>(kBase), kSize, MADV_DONTNEED);
}

bool PhysicalMemory::InWindow(EFI_PHYSICAL_ADDRESS Address, UINT64 Length) {
  // Works with differences because Address + Length could wrap around. An empty span right at the
  // end of the window still passes.
  return Address >= kBase && Address - kBase <= kSize && Length <= kSize - (Address - kBase);
}

bool PhysicalMemory::InAddressSpace(EFI_PHYSICAL_ADDRESS Address) {
  return Address >= kBase && Address - kBase < kSize + kGuardSize;
}

// Makes a range begin at Address and returns it; Address must be page aligned and inside the
// window. Splitting a 16-page range at its fifth page leaves 4 pages in Before and gives After the
// other 12.
PhysicalMemory::RangeMap::iterator PhysicalMemory::Split(EFI_PHYSICAL_ADDRESS Address) {
  auto Found = Ranges_.upper_bound(Address);
  --Found;
  if (Found->first == Address) {
    return Found;
  }
  Range &Before = Found->second;
  UINT64 HeadPages = (Address - Before.Start) / EFI_PAGE_SIZE;
  Range After{Address, Before.Pages - HeadPages, Before.Type};
  Before.Pages = HeadPages;
  return Ranges_.emplace(Address, After).first;
}

void PhysicalMemory::Retype(EFI_PHYSICAL_ADDRESS Start, UINT64 Pages, EFI_MEMORY_TYPE Type) {
  EFI_PHYSICAL_ADDRESS End = Start + Pages * EFI_PAGE_SIZE;
  auto First = Split(Start);
  // A range that runs to the end of the window needs no second cut; splitting there would add an
  // entry of 0 pages.
  if (End < kBase + kSize) {
    Split(End);
  }
  for (auto It = First; It != Ranges_.end() && It->first < End; ++It) {
    It->second.Type = Type;
  }
  Coalesce();
}

// After a merge the iterator stays where it is, so three equal neighbours collapse into one.
// Touching allocations of one type merge too, so a range in Map or Allocations may cover several
// requests.
void PhysicalMemory::Coalesce() {
  for (auto It = Ranges_.begin(); It != Ranges_.end();) {
    auto Next = std::next(It);
    if (Next != Ranges_.end() && Next->second.Type == It->second.Type) {
      It->second.Pages += Next->second.Pages;
      Ranges_.erase(Next);
    } else {
      It = Next;
    }
  }
}

bool PhysicalMemory::RangeHasType(EFI_PHYSICAL_ADDRESS Start, UINT64 Pages, bool WantFree) const {
  // The page count is bounded before it is multiplied, so the byte length cannot overflow.
  if (Start % EFI_PAGE_SIZE != 0 || Pages > kPages || !InWindow(Start, Pages * EFI_PAGE_SIZE)) {
    return false;
  }
  EFI_PHYSICAL_ADDRESS End = Start + Pages * EFI_PAGE_SIZE;
  auto It = Ranges_.upper_bound(Start);
  --It;
  for (; It != Ranges_.end() && It->first < End; ++It) {
    if (IsFreeType(It->second.Type) != WantFree) {
      return false;
    }
  }
  return true;
}

bool PhysicalMemory::FindFree(EFI_ALLOCATE_TYPE Type, UINTN Pages, EFI_PHYSICAL_ADDRESS Limit,
                              EFI_PHYSICAL_ADDRESS &Found) const {
  if (Type == AllocateAddress) {
    Found = Limit;
    return RangeHasType(Limit, Pages, true);
  }
  // The highest free run that ends at or below the limit.
  EFI_PHYSICAL_ADDRESS Ceiling = kBase + kSize;
  if (Type == AllocateMaxAddress) {
    if (Limit < kBase) {
      return false;
    }
    // Limit is the last usable address, hence the + 1 before rounding down. A limit of kBase +
    // 0x1FFF gives a ceiling of kBase + 0x2000, while kBase + 0x1FFE gives only kBase + 0x1000.
    Ceiling =
        std::min<UINT64>(Ceiling, (Limit - kBase + 1) / EFI_PAGE_SIZE * EFI_PAGE_SIZE + kBase);
  }
  UINT64 Bytes = Pages * EFI_PAGE_SIZE;
  for (auto It = Ranges_.rbegin(); It != Ranges_.rend(); ++It) {
    const Range &Candidate = It->second;
    if (!IsFreeType(Candidate.Type) || Candidate.Start >= Ceiling) {
      continue;
    }
    EFI_PHYSICAL_ADDRESS Top = std::min(Candidate.End(), Ceiling);
    if (Top - Candidate.Start >= Bytes) {
      // The block is cut from the top of the range, which leaves the lower pages free in one
      // piece.
      Found = Top - Bytes;
      return true;
    }
  }
  return false;
}

EFI_STATUS PhysicalMemory::AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                         UINTN Pages, EFI_PHYSICAL_ADDRESS &Address) {
  if (Type > AllocateAddress || !IsAllocatableType(MemoryType)) {
    return EFI_INVALID_PARAMETER;
  }
  // The UEFI standard leaves a request for no pages open; nothing here asks for one.
  if (Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Type == AllocateAddress && Address % EFI_PAGE_SIZE != 0) {
    return EFI_NOT_FOUND;
  }
  EFI_PHYSICAL_ADDRESS Start = 0;
  // Address is the wanted start, the limit or ignored, depending on Type. Checking Pages first
  // keeps the byte count in FindFree from overflowing.
  if (Pages > kPages || !FindFree(Type, Pages, Address, Start)) {
    return Type == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  }
  Retype(Start, Pages, MemoryType);
  // Access has to be opened before the fill, since free pages are PROT_NONE. The fill replaces
  // whatever an earlier owner left there.
  Protect(Start, Pages, true);
  std::memset(reinterpret_cast<void *>(Start), kJunkByte, Pages * EFI_PAGE_SIZE);
  Address = Start;
  return EFI_SUCCESS;
}

// Only free against not free is checked, so a call may release part of an allocation or span
// several, even of different types.
EFI_STATUS PhysicalMemory::FreePages(EFI_PHYSICAL_ADDRESS Address, UINTN Pages) {
  if (Address % EFI_PAGE_SIZE != 0 || Pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Firmware refuses to free what it has not handed out, so must we.
  if (!RangeHasType(Address, Pages, false)) {
    return EFI_NOT_FOUND;
  }
  Retype(Address, Pages, EfiConventionalMemory);
  // A stale pointer into the freed pages now faults on use.
  Protect(Address, Pages, false);
  return EFI_SUCCESS;
}

std::vector<PhysicalMemory::Range> PhysicalMemory::Map() const {
  std::vector<Range> Result;
  for (const auto &[Start, Entry] : Ranges_) {
    Result.push_back(Entry);
  }
  return Result;
}

std::vector<PhysicalMemory::Range> PhysicalMemory::Allocations() const {
  std::vector<Range> Result;
  for (const auto &[Start, Entry] : Ranges_) {
    if (!IsFreeType(Entry.Type)) {
      Result.push_back(Entry);
    }
  }
  return Result;
}

EFI_MEMORY_TYPE PhysicalMemory::TypeAt(EFI_PHYSICAL_ADDRESS Address) const {
  if (!InWindow(Address, 1)) {
    return EfiReservedMemoryType;
  }
  auto It = Ranges_.upper_bound(Address);
  --It;
  return It->second.Type;
}

bool PhysicalMemory::IsAllocated(EFI_PHYSICAL_ADDRESS Address, UINT64 Length) const {
  // An empty span counts as allocated at any address, even outside the window.
  if (Length == 0) {
    return true;
  }
  if (!InWindow(Address, Length)) {
    return false;
  }
  EFI_PHYSICAL_ADDRESS First = Address / EFI_PAGE_SIZE * EFI_PAGE_SIZE;
  // The length is measured from the page start, not from Address: 2 bytes at page offset 0xFFF
  // make 0x1001 bytes and so touch a second page.
  UINT64 Pages = BytesToPages(Address + Length - First);
  return RangeHasType(First, Pages, false);
}

UINT64 PhysicalMemory::FreePageCount() const {
  UINT64 Count = 0;
  for (const auto &[Start, Entry] : Ranges_) {
    Count += IsFreeType(Entry.Type) ? Entry.Pages : 0;
  }
  return Count;
}

// Gives host code a pointer to simulated memory, and ends the process when any page of the span is
// not allocated. Write, Read and AllBytesAre rely on this check.
UINT8 *PhysicalMemory::At(EFI_PHYSICAL_ADDRESS Address, UINT64 Length) {
  if (!IsAllocated(Address, Length)) {
    std::fprintf(stderr, "sim: host access to %#llx+%#llx outside allocated pages\n",
                 static_cast<unsigned long long>(Address), static_cast<unsigned long long>(Length));
    std::abort();
  }
  return reinterpret_cast<UINT8 *>(Address);
}

void PhysicalMemory::Write(EFI_PHYSICAL_ADDRESS Address, std::span<const UINT8> Bytes) {
  std::memcpy(At(Address, Bytes.size()), Bytes.data(), Bytes.size());
}

std::vector<UINT8> PhysicalMemory::Read(EFI_PHYSICAL_ADDRESS Address, UINT64 Length) const {
  const UINT8 *Source = const_cast<PhysicalMemory *>(this)->At(Address, Length);
  return std::vector<UINT8>(Source, Source + Length);
}

bool PhysicalMemory::AllBytesAre(EFI_PHYSICAL_ADDRESS Address, UINT64 Length, UINT8 Value) const {
  const UINT8 *Source = const_cast<PhysicalMemory *>(this)->At(Address, Length);
  return std::all_of(Source, Source + Length, [Value](UINT8 Byte) { return Byte == Value; });
}

} // namespace sim
