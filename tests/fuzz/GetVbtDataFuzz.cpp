// SPDX-License-Identifier: BSD-2-Clause
// Vantrel's GetVbtData on whatever OpRegion the hypervisor might hand over: any of its bytes,
// ASLS at it, near it (unaligned too), anywhere or 0, the raw VBT fields pointing anywhere, and
// AllocatePages failing. Each input starts the driver through its entry and then makes one to
// four calls through the installed protocol, patching OpRegion bytes before each. After a call:
// a success hands out allocated reserved pages that hold the reported size, with a repaired
// checksum, and nothing else changed; a failure leaves nothing allocated that the driver should
// have freed and touches neither the earlier copy nor the outputs. Where the bytes it depends
// on can be read, the status and every byte of the copy must also be what an oracle, written
// apart from the driver, works out (GetVbtDataOracle).
//
// Which touches of memory are findings. The driver follows ASLS and then RVDA/RVDS wherever they
// point, as it must: on a real machine a read there returns whatever RAM holds. The simulated
// machine has RAM only where something was allocated, so such a read takes a page fault. A
// read fault inside what the input named (the OpRegion fields the driver uses at ASLS, or the
// raw VBT at ASLS + RVDA when RVDA and RVDS are both non-zero) therefore only ends the input.
// Every other page fault is the driver's own mistake and a finding: any write (the driver
// writes only its copy), and a read outside those ranges (past the mailbox, past RVDS, in a
// copy it freed). So are a free of what it does not own, a spin (a failed assertion or a
// loop nothing ends) and any other halt.
//
// Addresses are kept inside the window, the only RAM the simulated machine has: ASLS anywhere
// means anywhere in the lower half, where the OpRegion is placed; a raw VBT that the driver
// would read past the window is moved back into it, keeping RVDA relative to ASLS. Raw VBTs
// that pass the end of the address space, which the driver refuses unread, are kept as they are.
#include "IgdOpRegion.h"
#include "Pages.h"
#include "sim/Machine.h"
#include "sim/PageFaultTrap.h"
#include "FuzzInput.h"
#include "GetVbtDataOracle.h"
#include "GetVbtData.h"
#include "VantrelDriverState.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using fuzz::Reader;
using sim::PhysicalMemory;
using Ranges = std::vector<PhysicalMemory::Range>;

constexpr UINT64 kMaxAddress = ~UINT64{0};
constexpr UINT64 kWindowTop = PhysicalMemory::kBase + PhysicalMemory::kSize;
// The OpRegion, and every ASLS value, lie in the lower half of the window. The driver's copies
// come from the top (allocations go top-down from 4 GiB), so ASLS never lands in a copy, whose
// bytes the harness could not keep inside the window.
constexpr UINT64 kOpRegionCeiling = PhysicalMemory::kBase + PhysicalMemory::kSize / 2;
constexpr UINT64 kMaxPlacedSize = 0x6000;
// A raw VBT starts below kRawCeiling, and a raw size the window could hold is cut to at most
// kRawCap, so all of it lies in the window. Larger sizes take the same paths, only slower.
constexpr UINT64 kRawCap = 0x10000;
constexpr UINT64 kRawCeiling = kWindowTop - kRawCap;

// Flags of the first input byte.
constexpr UINT8 kCallCountMask = 3; // one to four calls
constexpr UINT8 kTdxGuest = 1 << 2;
constexpr UINT8 kLegacyPci = 1 << 3;
constexpr unsigned kAslsModeShift = 4; // two bits, an AslsMode
constexpr UINT8 kWideRvda = 1 << 6;
constexpr UINT8 kWideRvds = 1 << 7;

enum AslsMode : UINT8 { kAtOpRegion, kZero, kNearOpRegion, kAnywhere };

// Flags of each call's byte: a failed allocation with one of these errors, and a patch count.
constexpr UINT8 kFailAllocation = 1 << 0;
constexpr unsigned kErrorShift = 1; // two bits
constexpr unsigned kPatchShift = 3; // five bits
constexpr EFI_STATUS kAllocationErrors[] = {EFI_OUT_OF_RESOURCES, EFI_NOT_FOUND,
                                            EFI_INVALID_PARAMETER, EFI_DEVICE_ERROR};

[[noreturn]] void Finding(const std::string &What) {
  fuzz::Finding("getvbtdata_fuzz", What);
}

void Require(bool Holds, const char *What) {
  if (!Holds) {
    Finding(What);
  }
}

struct Span {
  UINT64 Start;
  UINT64 Length;
  bool Holds(UINT64 Address) const { return Address >= Start && Address - Start < Length; }
};

struct Scenario {
  // The pages the harness placed, the OpRegion's bytes at their start and junk after them.
  EFI_PHYSICAL_ADDRESS OpRegion = 0;
  UINT64 Size = 0;
  EFI_PHYSICAL_ADDRESS Asls = 0;
};

// The low bytes of a field that runs past the end are written, as far as they fit.
void Put(std::vector<UINT8> &Bytes, UINT64 Offset, UINT64 Value, unsigned Width) {
  if (Offset < Bytes.size()) {
    WriteLittleEndian(Bytes.data() + Offset, Value, std::min<UINT64>(Width, Bytes.size() - Offset));
  }
}

// An OpRegion of any size up to kMaxPlacedSize, filled with one byte and then the fields the
// driver reads, as far as they fit; the patches reach any other byte.
std::vector<UINT8> BuildOpRegion(Reader &In, UINT8 Flags) {
  std::vector<UINT8> Bytes(1 + In.Number(2) % kMaxPlacedSize, In.Byte());
  for (UINT64 Index = 0; Index < OPREGION_SIGNATURE_SIZE; Index++) {
    Put(Bytes, Index, static_cast<UINT8>(OPREGION_SIGNATURE[Index]), 1);
  }
  Put(Bytes, OPREGION_OVER_OFFSET, In.Number(4), 4);
  Put(Bytes, OPREGION_RVDA_OFFSET, In.Number((Flags & kWideRvda) != 0 ? 8 : 2), 8);
  Put(Bytes, OPREGION_RVDS_OFFSET, In.Number((Flags & kWideRvds) != 0 ? 4 : 2), 4);
  const UINT64 Vbt = OPREGION_MAILBOX4_OFFSET;
  Put(Bytes, Vbt + VBT_SIZE_OFFSET, In.Number(2), 2);
  Put(Bytes, Vbt + VBT_CHECKSUM_OFFSET, In.Byte(), 1);
  const UINT64 BdbOffset = In.Byte();
  Put(Bytes, Vbt + VBT_BDB_OFFSET_OFFSET, BdbOffset, 4);
  Put(Bytes, Vbt + BdbOffset + BDB_VERSION_OFFSET, In.Number(2), 2);
  return Bytes;
}

EFI_PHYSICAL_ADDRESS ChooseAsls(Reader &In, UINT8 Flags, EFI_PHYSICAL_ADDRESS OpRegion) {
  switch ((Flags >> kAslsModeShift) & 3) {
  case kZero:
    return 0;
  case kNearOpRegion:
    return OpRegion + static_cast<INT16>(In.Number(2));
  case kAnywhere:
    return PhysicalMemory::kBase + In.Number(4) % (kOpRegionCeiling - PhysicalMemory::kBase);
  default:
    return OpRegion;
  }
}

// The OpRegion starts its pages, as Quorvel places it, or ends them, so that a read just past
// its last byte faults.
Scenario Place(sim::Machine &M, Reader &In, UINT8 Flags) {
  Scenario S;
  const bool AtPagesEnd = (In.Byte() & 1) != 0;
  std::vector<UINT8> Bytes = BuildOpRegion(In, Flags);
  const UINT64 Pages = BytesToPages(Bytes.size());
  S.Size = Pages * EFI_PAGE_SIZE;
  S.OpRegion = kOpRegionCeiling - 1;
  if (EfiError(M.Memory.AllocatePages(AllocateMaxAddress, EfiACPIMemoryNVS, Pages, S.OpRegion))) {
    Finding("harness: cannot place the OpRegion");
  }
  const EFI_PHYSICAL_ADDRESS Start = AtPagesEnd ? S.OpRegion + S.Size - Bytes.size() : S.OpRegion;
  M.Memory.Write(Start, Bytes);
  S.Asls = ChooseAsls(In, Flags, Start);
  return S;
}

bool InPlaced(const Scenario &S, UINT64 Address, UINT64 Length) {
  return Address >= S.OpRegion && Address - S.OpRegion <= S.Size &&
         Length <= S.Size - (Address - S.OpRegion);
}

// Keeps a raw VBT that the driver would read inside the window (see the top of the file).
void KeepRawVbtInWindow(sim::Machine &M, const Scenario &S) {
  const UINT64 RvdaAt = S.Asls + OPREGION_RVDA_OFFSET;
  const UINT64 RvdsAt = S.Asls + OPREGION_RVDS_OFFSET;
  if (S.Asls == 0 || !InPlaced(S, RvdaAt, 8) || !InPlaced(S, RvdsAt, 4)) {
    return;
  }
  UINT64 Rvda = M.Memory.Load<UINT64>(RvdaAt);
  UINT32 Rvds = M.Memory.Load<UINT32>(RvdsAt);
  const bool Refused = Rvda > kMaxAddress - S.Asls || Rvds - 1ULL > kMaxAddress - (S.Asls + Rvda);
  if (Rvda == 0 || Rvds == 0 || Refused) {
    return;
  }
  if (Rvds > kRawCap && Rvds <= PhysicalMemory::kSize) {
    Rvds = static_cast<UINT32>(1 + Rvds % kRawCap);
  }
  if (S.Asls + Rvda >= kRawCeiling) {
    Rvda = 1 + (Rvda - 1) % (kRawCeiling - S.Asls - 1);
  }
  M.Memory.Store(RvdaAt, Rvda);
  M.Memory.Store(RvdsAt, Rvds);
}

void Patch(sim::Machine &M, const Scenario &S, Reader &In, unsigned Count) {
  for (unsigned Index = 0; Index < Count; Index++) {
    const UINT64 Offset = In.Number(2) % S.Size;
    *M.Memory.At(S.OpRegion + Offset, 1) = In.Byte();
  }
}

// What the input names for reading: the OpRegion fields at ASLS, and the raw VBT when the
// OpRegion gives one, as far as its fields can be read at all.
std::vector<Span> NamedReads(const sim::Machine &M, const Scenario &S) {
  const UINT64 A = S.Asls;
  std::vector<Span> Named = {{A, OPREGION_SIGNATURE_SIZE},
                             {A + OPREGION_OVER_OFFSET, 4},
                             {A + OPREGION_RVDA_OFFSET, 12},
                             {A + OPREGION_MAILBOX4_OFFSET, OPREGION_MAILBOX4_SIZE}};
  if (M.Memory.IsAllocated(A + OPREGION_RVDA_OFFSET, 12)) {
    const auto Rvda = M.Memory.Load<UINT64>(A + OPREGION_RVDA_OFFSET);
    const auto Rvds = M.Memory.Load<UINT32>(A + OPREGION_RVDS_OFFSET);
    if (Rvda != 0 && Rvds != 0) {
      Named.push_back({A + Rvda, Rvds});
    }
  }
  return Named;
}

// The machine's allocated memory before a call: the ranges, their bytes and the driver's copy.
struct Snapshot {
  Ranges Allocations;
  std::vector<std::vector<UINT8>> Contents;
  EFI_PHYSICAL_ADDRESS Copy = 0;
  UINTN CopyPages = 0;
};

Snapshot Take(const sim::Machine &M) {
  Snapshot Shot{M.Memory.Allocations(), {}, mVbtCopy, mVbtCopyPages};
  for (const auto &Range : Shot.Allocations) {
    Shot.Contents.push_back(M.Memory.Read(Range.Start, Range.Pages * EFI_PAGE_SIZE));
  }
  return Shot;
}

// Every range of the snapshot but the earlier copy, which the driver may free, is still there
// and holds the same bytes.
Ranges Untouched(const sim::Machine &M, const Snapshot &Shot) {
  Ranges Kept;
  for (size_t Index = 0; Index < Shot.Allocations.size(); Index++) {
    const auto &Range = Shot.Allocations[Index];
    if (Range.Start == Shot.Copy) {
      continue;
    }
    Require(M.Memory.IsAllocated(Range.Start, Range.Pages * EFI_PAGE_SIZE) &&
                M.Memory.Read(Range.Start, Range.Pages * EFI_PAGE_SIZE) == Shot.Contents[Index],
            "memory the call does not own changed");
    Kept.push_back(Range);
  }
  return Kept;
}

Ranges Sorted(Ranges List) {
  std::sort(List.begin(), List.end(),
            [](const auto &Left, const auto &Right) { return Left.Start < Right.Start; });
  return List;
}

// The copy holds what the driver's rules give, and the rest of its last page still holds the
// junk of fresh pages: the driver clears and fills only the copy's own bytes.
void CheckCopy(const std::vector<UINT8> &Copy, const fuzz::VbtExpectation &Expected, UINT32 Size) {
  const UINT64 CopySize = Expected.Copy.size();
  Require(Copy.size() == BytesToPages(CopySize) * EFI_PAGE_SIZE,
          "the copy's pages do not fit its size");
  Require(std::equal(Expected.Copy.begin(), Expected.Copy.end(), Copy.begin()),
          "the copy does not hold the VBT with its checksum repaired");
  Require(std::all_of(Copy.begin() + static_cast<std::ptrdiff_t>(CopySize), Copy.end(),
                      [](UINT8 Byte) { return Byte == PhysicalMemory::kJunkByte; }),
          "the driver wrote past the end of its copy");
  Require(Size == Expected.Size, "the reported size is not the copy's size field");
}

// What holds of every success, whether or not the outcome could be worked out beforehand.
void CheckSuccess(const sim::Machine &M, const Snapshot &Shot, EFI_PHYSICAL_ADDRESS Address,
                  UINT32 Size) {
  Require(Address == mVbtCopy && Address != 0, "the copy handed out is not the one kept");
  const UINT64 Bytes = UINT64{mVbtCopyPages} * EFI_PAGE_SIZE;
  Require(Address + Bytes - 1 <= 0xFFFFFFFF, "the copy does not lie below 4 GiB");
  Ranges Expected = Untouched(M, Shot);
  Expected.push_back({Address, mVbtCopyPages, EfiReservedMemoryType});
  Require(Sorted(Expected) == M.Memory.Allocations(),
          "allocations other than the new copy's reserved pages changed");
  Require(Size <= Bytes, "the reported size passes the copy's pages");
  if (Size > VBT_CHECKSUM_OFFSET) {
    const std::vector<UINT8> Copy = M.Memory.Read(Address, Size);
    UINT8 Sum = 0;
    for (UINT8 Byte : Copy) {
      Sum = static_cast<UINT8>(Sum + Byte);
    }
    Require(Sum == 0, "the copy's bytes do not sum to 0");
  }
}

void CheckFailure(const sim::Machine &M, const Snapshot &Shot, EFI_STATUS Status) {
  Require(Status == EFI_UNSUPPORTED || Status == EFI_INVALID_PARAMETER ||
              Status == EFI_OUT_OF_RESOURCES,
          "GetVbtData failed with a status it does not give");
  Ranges Expected = Untouched(M, Shot);
  if (Status == EFI_OUT_OF_RESOURCES) {
    // The earlier copy was freed before the allocation failed.
    Require(mVbtCopy == 0, "a failed allocation left a copy address");
  } else {
    Require(mVbtCopy == Shot.Copy && mVbtCopyPages == Shot.CopyPages,
            "a refused OpRegion changed the copy");
    Expected = Shot.Allocations;
  }
  Require(Sorted(Expected) == M.Memory.Allocations(), "a failed call left memory allocated");
}

class Harness {
public:
  Harness(sim::Machine &M, Reader &In) : M_(M), In_(In) {}

  // Sets the machine up as the input says and starts the driver.
  void Start(UINT8 Flags) {
    if ((Flags & kTdxGuest) != 0) {
      M_.MakeTdxGuest();
    }
    M_.Pcd.SetHostBridgeDeviceId((Flags & kLegacyPci) != 0 ? sim::PcdProtocol::kI440fxHostBridge
                                                           : sim::PcdProtocol::kQ35HostBridge);
    M_.Pcd.Install(M_.Firmware.Protocols);
    S_ = Place(M_, In_, Flags);
    auto Igd = sim::PciConfigSpace::Make(0x8086, 0x3E92, 0x03, 0x00, 0x00);
    Igd->Poke(0xFC, 4, static_cast<UINT32>(S_.Asls));
    M_.Pci.Attach(0, 2, 0, Igd);
    EFI_HANDLE Image = M_.Firmware.NewImageHandle();
    EFI_STATUS Status = 0;
    if (!M_.Run([&] { Status = VantrelEntryPoint(Image, &M_.Firmware.SystemTable); }) ||
        EfiError(Status)) {
      Finding("the entry failed: " + M_.HaltReason());
    }
    Require(M_.Faults().empty(), "the entry made the machine fault");
    VOID *Interface = nullptr;
    Require(!EfiError(M_.Firmware.BootServices.LocateProtocol(&gVantrelProtocolGuid, nullptr,
                                                              &Interface)),
            "the protocol is not installed");
    Protocol_ = static_cast<VANTREL_PROTOCOL *>(Interface);
  }

  // One call; false when it ended in a read the input asked for, which ends the input too.
  bool Call(const sim::PageFaultTrap &Trap) {
    const UINT8 Flags = In_.Byte();
    Patch(M_, S_, In_, Flags >> kPatchShift);
    KeepRawVbtInWindow(M_, S_);
    // A failure armed for a call that was refused before it allocated stays armed: it is the
    // next allocation, whichever call makes it, that fails.
    const unsigned NextAllocation = M_.Calls.CountOf("AllocatePages") + 1;
    if ((Flags & kFailAllocation) != 0 && ArmedAllocation_ != NextAllocation) {
      M_.Calls.FailNth("AllocatePages", NextAllocation,
                       kAllocationErrors[(Flags >> kErrorShift) & 3]);
      ArmedAllocation_ = NextAllocation;
    }
    const std::vector<Span> Named = NamedReads(M_, S_);
    const Snapshot Shot = Take(M_);
    const fuzz::VbtExpectation Expected = fuzz::ExpectGetVbtData(
        M_, {S_.Asls, ArmedAllocation_ == NextAllocation, Shot.Copy, Shot.CopyPages});
    constexpr EFI_PHYSICAL_ADDRESS kUntouchedAddress = 0x5A5A5A5A5A5A5A5AULL;
    constexpr UINT32 kUntouchedSize = 0x5A5A5A5A;
    EFI_PHYSICAL_ADDRESS Address = kUntouchedAddress;
    UINT32 Size = kUntouchedSize;
    EFI_STATUS Status = 0;
    VANTREL_PROTOCOL *Protocol = Protocol_;
    if (!M_.Run([&] { Status = Protocol->GetVbtData(&Address, &Size); })) {
      if (Trap.Faulted() && !Trap.Wrote() &&
          std::any_of(Named.begin(), Named.end(),
                      [&](const Span &Read) { return Read.Holds(Trap.Address()); })) {
        return false;
      }
      Finding("GetVbtData halted: " + M_.HaltReason());
    }
    if (!M_.Faults().empty()) {
      Finding("machine fault: " + M_.Faults().front());
    }
    if (Expected.Known && Status != Expected.Status) {
      char What[96];
      std::snprintf(What, sizeof(What), "GetVbtData returned %#llx where its rules give %#llx",
                    static_cast<unsigned long long>(Status),
                    static_cast<unsigned long long>(Expected.Status));
      Finding(What);
    }
    if (EfiError(Status)) {
      Require(Address == kUntouchedAddress && Size == kUntouchedSize,
              "a failed call wrote its outputs");
      CheckFailure(M_, Shot, Status);
      return true;
    }
    CheckSuccess(M_, Shot, Address, Size);
    if (Expected.Known) {
      CheckCopy(M_.Memory.Read(Address, UINT64{mVbtCopyPages} * EFI_PAGE_SIZE), Expected, Size);
    }
    return true;
  }

private:
  sim::Machine &M_;
  Reader &In_;
  Scenario S_;
  VANTREL_PROTOCOL *Protocol_ = nullptr;
  unsigned ArmedAllocation_ = 0; // the AllocatePages call, counted from 1, that is to fail
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8 *Data, size_t Size) {
  static sim::PageFaultTrap Trap;
  Trap.Clear();
  vantrel_test::ResetDriverState();
  Reader In(Data, Size);
  sim::Machine M;
  const UINT8 Flags = In.Byte();
  Harness H(M, In);
  H.Start(Flags);
  const unsigned Calls = 1 + (Flags & kCallCountMask);
  for (unsigned Index = 0; Index < Calls && H.Call(Trap); Index++) {
  }
  vantrel_test::ResetDriverState();
  return 0;
}
