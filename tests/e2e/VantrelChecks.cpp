// SPDX-License-Identifier: BSD-2-Clause
#include "VantrelChecks.h"

#include "Igd.h"
#include "MemoryMap.h"
#include "OpRegionVbt.h"
#include "Pages.h"
#include "Protocol/VantrelProtocol.h"

namespace e2e {
namespace {

// Written into the output locations first: an answer other than success must leave them.
constexpr EFI_PHYSICAL_ADDRESS kAddressSentinel = 0x5A5A5A5A5A5A5A5AULL;
constexpr UINT32 kSizeSentinel = 0xA5A5A5A5;

struct VBT_COPY {
  EFI_PHYSICAL_ADDRESS Address;
  UINT32 Size;
};

// The copy against the VBT of the OpRegion file the VM was given.
void CheckCopy(EFI_BOOT_SERVICES *BootServices, const EXPECTATIONS &Expected, VBT_COPY Copy,
               Report &Results) {
  VBT_IN_FILE Vbt = {};
  if (!Results.Check(Expected.HasOpRegion && FindOpRegionVbt(Expected.OpRegion, &Vbt),
                     "the OpRegion file holds a VBT to compare the copy with") ||
      !Results.CheckEqual(Copy.Size, Vbt.Size, "the size is the VBT's size field") ||
      !Results.Check(Copy.Address != 0 && Copy.Address % EFI_PAGE_SIZE == 0 &&
                         Copy.Size - 1 <= IGD_MAX_ADDRESS - Copy.Address,
                     "the copy is page-aligned and lies wholly below 4 GiB")) {
    return;
  }
  const UINT8 *Bytes = reinterpret_cast<const UINT8 *>(Copy.Address);
  Results.CheckEqual(FirstVbtDifference(Vbt, Bytes), Vbt.Size,
                     "the copy holds the OpRegion's VBT byte for byte but the checksum "
                     "(first differing offset)");
  Results.CheckEqual(ByteSum(Bytes, Copy.Size), 0, "the copy's checksum is repaired");
  Results.CheckEqual(MemoryTypeOfRange(BootServices, Copy.Address, Copy.Size),
                     EfiReservedMemoryType, "the copy lies in reserved memory");
  Put(Vbt.Raw ? "info: the copy is the raw VBT's, BDB version "
              : "info: the copy is mailbox 4's "
                "VBT, BDB version ");
  PutDec(Vbt.BdbVersion);
  End();
}

VBT_COPY CheckGetVbtData(EFI_BOOT_SERVICES *BootServices, const VANTREL_PROTOCOL &Protocol,
                         const EXPECTATIONS &Expected, const char *Call, Report &Results) {
  EFI_PHYSICAL_ADDRESS Address = kAddressSentinel;
  UINT32 Size = kSizeSentinel;
  EFI_STATUS Status = Protocol.GetVbtData(&Address, &Size);
  Put("info: GetVbtData (");
  Put(Call);
  Put(") answered ");
  PutStatus(Status);
  if (Status == EFI_SUCCESS) {
    Put(" with a VBT copy at ");
    PutHex(Address);
    Put(" of ");
    PutHex(Size);
    Put(" bytes");
  }
  End();
  Results.CheckStatus(Status, Expected.GetVbtDataStatus, "GetVbtData answers as expected here");
  if (EfiError(Status)) {
    Results.Check(Address == kAddressSentinel && Size == kSizeSentinel,
                  "GetVbtData leaves its outputs alone when it fails");
    return {0, 0};
  }
  CheckCopy(BootServices, Expected, {Address, Size}, Results);
  return {Address, Size};
}

// Pages are never handed out twice: the same address again means the first copy was freed
// first, another one that its pages are free memory now.
void CheckFirstCopyFreed(EFI_BOOT_SERVICES *BootServices, VBT_COPY First, VBT_COPY Second,
                         Report &Results) {
  if (First.Address == 0 || Second.Address == 0) {
    return;
  }
  bool SamePages = First.Address == Second.Address;
  Put(SamePages ? "info: the second copy took the first one's pages"
                : "info: the second copy lies elsewhere");
  End();
  Results.Check(SamePages || MemoryTypeOfRange(BootServices, First.Address, First.Size) ==
                                 EfiConventionalMemory,
                "the second call freed the first copy");
}

} // namespace

void CheckVantrelProtocol(EFI_BOOT_SERVICES *BootServices, const EXPECTATIONS &Expected,
                          Report &Results) {
  VANTREL_PROTOCOL *Protocol = nullptr;
  EFI_STATUS Status = BootServices->LocateProtocol(&VANTREL_PROTOCOL_GUID, nullptr,
                                                   reinterpret_cast<VOID **>(&Protocol));
  if (Expected.VantrelAbsent) {
    Results.CheckStatus(Status, EFI_NOT_FOUND, "without Vantrel no VANTREL_PROTOCOL is found");
    return;
  }
  if (!Results.CheckStatus(Status, EFI_SUCCESS, "VANTREL_PROTOCOL is found by its GUID") ||
      !Results.Check(Protocol != nullptr, "the protocol record is not null")) {
    return;
  }
  Results.CheckEqual(Protocol->Revision, VANTREL_PROTOCOL_REVISION, "Revision is 1");
  if (!Results.Check(Protocol->ReportUnsupported != nullptr && Protocol->GetVbtData != nullptr,
                     "both operations are set")) {
    return;
  }
  Results.CheckStatus(Protocol->ReportUnsupported(), EFI_UNSUPPORTED,
                      "ReportUnsupported answers EFI_UNSUPPORTED");
  VBT_COPY First = CheckGetVbtData(BootServices, *Protocol, Expected, "first call", Results);
  // ReportUnsupported changes nothing, and GetVbtData reads the device afresh on every call.
  Results.CheckStatus(Protocol->ReportUnsupported(), EFI_UNSUPPORTED,
                      "ReportUnsupported answers EFI_UNSUPPORTED again");
  VBT_COPY Second = CheckGetVbtData(BootServices, *Protocol, Expected, "second call", Results);
  CheckFirstCopyFreed(BootServices, First, Second, Results);
}

} // namespace e2e
