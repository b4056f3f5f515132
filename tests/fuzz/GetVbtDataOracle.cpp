// SPDX-License-Identifier: BSD-2-Clause
#include "GetVbtDataOracle.h"

#include "IgdOpRegion.h"
#include "Pages.h"

#include <algorithm>
#include <cstring>

namespace fuzz {
namespace {

constexpr UINT64 kMaxAddress = ~UINT64{0};

VbtExpectation Refused(EFI_STATUS Status) {
  return {true, Status, {}, 0};
}

// Reads a little-endian field when all of it is in allocated memory.
template <typename T>
bool Field(const sim::Machine &M, UINT64 Address, T &Value) {
  if (!M.Memory.IsAllocated(Address, sizeof(T))) {
    return false;
  }
  Value = M.Memory.Load<T>(Address);
  return true;
}

struct Source {
  UINT64 Address = 0;
  UINT64 Length = 0;
  UINT64 CopySize = 0;
};

// The raw VBT or the mailbox, as the version and the raw fields choose; Known false or a
// refusal status in Outcome when there is no source.
bool ChooseSource(const sim::Machine &M, UINT64 A, Source &Chosen, VbtExpectation &Outcome) {
  UINT32 Over = 0;
  UINT64 Rvda = 0;
  UINT32 Rvds = 0;
  if (!Field(M, A + OPREGION_OVER_OFFSET, Over)) {
    return false;
  }
  const UINT32 Major = Over >> 24;
  const UINT32 Minor = (Over >> 16) & 0xFF;
  if (Major >= 2 &&
      (!Field(M, A + OPREGION_RVDA_OFFSET, Rvda) || !Field(M, A + OPREGION_RVDS_OFFSET, Rvds))) {
    return false;
  }
  const bool Raw = Rvda != 0 && Rvds != 0;
  if (Raw && Major == 2 && Minor == 0) {
    Outcome = Refused(EFI_UNSUPPORTED);
    return false;
  }
  UINT16 Size = 0;
  if (!Raw) {
    if (!Field(M, A + OPREGION_MAILBOX4_OFFSET + VBT_SIZE_OFFSET, Size)) {
      return false;
    }
    if (Size > OPREGION_MAILBOX4_SIZE) {
      Outcome = Refused(EFI_INVALID_PARAMETER);
      return false;
    }
    Chosen = {A + OPREGION_MAILBOX4_OFFSET, Size, OPREGION_MAILBOX4_SIZE};
    return true;
  }
  // A raw VBT that passes the end of the address space, or whose own size claims more than
  // RVDS, is refused.
  if (Rvda > kMaxAddress - A || Rvds - 1ULL > kMaxAddress - (A + Rvda)) {
    Outcome = Refused(EFI_INVALID_PARAMETER);
    return false;
  }
  if (Rvds >= VBT_SIZE_OFFSET + sizeof(Size) && !Field(M, A + Rvda + VBT_SIZE_OFFSET, Size)) {
    return false;
  }
  if (Size > Rvds) {
    Outcome = Refused(EFI_INVALID_PARAMETER);
    return false;
  }
  Chosen = {A + Rvda, Rvds, Rvds};
  return true;
}

// The copy: cleared, filled from the source, its checksum byte repaired over its size field.
// The driver refuses a copy whose size field claims more than the bytes copied; nothing writes
// the OpRegion during a fuzzed call, and then that never happens: a size field that was copied
// is the one ChooseSource bounded, and one that was not reads 0 from the cleared copy.
VbtExpectation Copied(const sim::Machine &M, const Source &From) {
  VbtExpectation Outcome{true, EFI_SUCCESS, std::vector<UINT8>(From.CopySize, 0), 0};
  const std::vector<UINT8> Bytes = M.Memory.Read(From.Address, From.Length);
  std::copy(Bytes.begin(), Bytes.end(), Outcome.Copy.begin());
  if (From.CopySize >= VBT_SIZE_OFFSET + 2) {
    Outcome.Size = Outcome.Copy[VBT_SIZE_OFFSET] | (Outcome.Copy[VBT_SIZE_OFFSET + 1] << 8);
  }
  UINT8 Sum = 0;
  for (UINT32 Index = 0; Index < Outcome.Size; Index++) {
    Sum = static_cast<UINT8>(Sum + Outcome.Copy[Index]);
  }
  if (VBT_CHECKSUM_OFFSET < From.CopySize) {
    Outcome.Copy[VBT_CHECKSUM_OFFSET] = static_cast<UINT8>(Outcome.Copy[VBT_CHECKSUM_OFFSET] - Sum);
  }
  return Outcome;
}

bool Overlaps(UINT64 Start, UINT64 Length, UINT64 OtherStart, UINT64 OtherLength) {
  return Length != 0 && OtherLength != 0 && Start < OtherStart + OtherLength &&
         OtherStart < Start + Length;
}

} // namespace

VbtExpectation ExpectGetVbtData(const sim::Machine &M, const VbtCallContext &Call) {
  const UINT64 A = Call.Asls;
  // ASLS 0 is no OpRegion yet; all ones is no device at 00:02.0.
  if (A == 0 || A == 0xFFFFFFFF) {
    return Refused(EFI_UNSUPPORTED);
  }
  if (!M.Memory.IsAllocated(A, OPREGION_SIGNATURE_SIZE)) {
    return {};
  }
  if (std::memcmp(M.Memory.Read(A, OPREGION_SIGNATURE_SIZE).data(), OPREGION_SIGNATURE,
                  OPREGION_SIGNATURE_SIZE) != 0) {
    return Refused(EFI_INVALID_PARAMETER);
  }
  Source From;
  VbtExpectation Outcome;
  if (!ChooseSource(M, A, From, Outcome)) {
    return Outcome;
  }
  // The earlier copy is freed first, so its pages count as free.
  const UINT64 Free = M.Memory.FreePageCount() + Call.PreviousPages;
  if (Call.AllocationFails || BytesToPages(From.CopySize) > Free) {
    return Refused(EFI_OUT_OF_RESOURCES);
  }
  if (!M.Memory.IsAllocated(From.Address, From.Length) ||
      Overlaps(From.Address, From.Length, Call.PreviousCopy,
               UINT64{Call.PreviousPages} * EFI_PAGE_SIZE)) {
    return {};
  }
  return Copied(M, From);
}

} // namespace fuzz
