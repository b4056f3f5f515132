// SPDX-License-Identifier: BSD-2-Clause
#include "VantrelChecks.h"

#include "Protocol/VantrelProtocol.h"

namespace e2e {
namespace {

// Written into the output locations first: an answer other than success must leave them.
constexpr EFI_PHYSICAL_ADDRESS kAddressSentinel = 0x5A5A5A5A5A5A5A5AULL;
constexpr UINT32 kSizeSentinel = 0xA5A5A5A5;

void CheckGetVbtData(const VANTREL_PROTOCOL &Protocol, const EXPECTATIONS &Expected,
                     const char *Call, Report &Results) {
  // Locals, so both calls start from fresh sentinels and the second cannot pass on what the first
  // left behind.
  EFI_PHYSICAL_ADDRESS Address = kAddressSentinel;
  UINT32 Size = kSizeSentinel;
  EFI_STATUS Status = Protocol.GetVbtData(&Address, &Size);
  Put("info: GetVbtData (");
  Put(Call);
  Put(") answered ");
  PutStatus(Status);
  // The outputs are printed on success alone; otherwise they should still hold the sentinels,
  // which are no address or size.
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
  }
}

} // namespace

// Goes from finding the protocol to calling it, and returns early where going on would mean using
// a null pointer.
void CheckVantrelProtocol(EFI_BOOT_SERVICES *BootServices, const EXPECTATIONS &Expected,
                          Report &Results) {
  VANTREL_PROTOCOL *Protocol = nullptr;
  EFI_STATUS Status = BootServices->LocateProtocol(&VANTREL_PROTOCOL_GUID, nullptr,
                                                   reinterpret_cast<VOID **>(&Protocol));
  if (!Results.CheckStatus(Status, EFI_SUCCESS, "VANTREL_PROTOCOL is found by its GUID") ||
      !Results.Check(Protocol != nullptr, "the protocol record is not null")) {
    return;
  }
  // The result is not tested: a wrong revision is recorded as a failure, yet the operations are
  // still tried.
  Results.CheckEqual(Protocol->Revision, VANTREL_PROTOCOL_REVISION, "Revision is 1");
  // Both pointers are called below, so a null one has to end the checks here.
  if (!Results.Check(Protocol->ReportUnsupported != nullptr && Protocol->GetVbtData != nullptr,
                     "both operations are set")) {
    return;
  }
  Results.CheckStatus(Protocol->ReportUnsupported(), EFI_UNSUPPORTED,
                      "ReportUnsupported answers EFI_UNSUPPORTED");
  CheckGetVbtData(*Protocol, Expected, "first call", Results);
  // ReportUnsupported changes nothing, and GetVbtData reads the device afresh on every call.
  Results.CheckStatus(Protocol->ReportUnsupported(), EFI_UNSUPPORTED,
                      "ReportUnsupported answers EFI_UNSUPPORTED again");
  // Same expectation as the first call, so a GetVbtData that works only once, or that
  // ReportUnsupported disturbs, shows up as a failure.
  CheckGetVbtData(*Protocol, Expected, "second call", Results);
}

} // namespace e2e
