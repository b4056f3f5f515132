// SPDX-License-Identifier: BSD-2-Clause
// Vantrel's entry: the support layer first (the serial port before anything can print or
// assert), then the protocol through which the IGD's graphics driver asks for the VBT.
#include "Vantrel.h"

#include "GetVbtData.h"
#include "Protocol/VantrelProtocol.h"
#include "VantrelGlobals.h"
#include "VantrelMessages.h"
#include "support/DebugOutput.h"
#include "support/DeviceAccess.h"

EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;

VANTREL_PROTOCOL mVantrelProtocol;

namespace {

// The consumer's record declares this slot; it reads no argument and changes nothing.
EFI_STATUS EFIAPI ReportUnsupported(VOID) {
  return EFI_UNSUPPORTED;
}

} // namespace

extern "C" EFI_STATUS EFIAPI VantrelEntryPoint(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable) {
  DebugUartInit();
  gImageHandle = ImageHandle;
  DIAG_ASSERT(gImageHandle != nullptr, CHECK_IMAGE_HANDLE);
  gST = SystemTable;
  DIAG_ASSERT(gST != nullptr, CHECK_SYSTEM_TABLE);
  gBS = SystemTable->BootServices;
  DIAG_ASSERT(gBS != nullptr, CHECK_BOOT_SERVICES);
  // The port writes above already read the guest type; this keeps the probe explicit.
  GetCcGuestType();
  gRT = SystemTable->RuntimeServices;
  DIAG_ASSERT(gRT != nullptr, CHECK_RUNTIME_SERVICES);
  SelectPciConfigAccess();

  // The record is zero at load; clearing it anyway makes every byte of it the entry's own.
  gBS->SetMem(&mVantrelProtocol, sizeof(mVantrelProtocol), 0);
  mVantrelProtocol.Revision = VANTREL_PROTOCOL_REVISION;
  mVantrelProtocol.ReportUnsupported = ReportUnsupported;
  mVantrelProtocol.GetVbtData = GetVbtData;

  // InstallMultipleProtocolInterfaces takes the handle by address, as it makes a new one when
  // given NULL; a copy keeps gImageHandle out of its reach.
  EFI_HANDLE Handle = gImageHandle;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gVantrelProtocolGuid, &mVantrelProtocol,
                                                static_cast<VOID *>(nullptr));
}
