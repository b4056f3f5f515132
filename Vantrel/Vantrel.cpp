// Vantrel's entry: the support layer first (the serial port before anything can print or
// assert), then the protocol through which the IGD's graphics driver asks for the VBT.
#include "Protocol/VantrelProtocol.h"
#include "GetVbtData.h"
#include "ServiceTables.h"
#include "support/DebugOutput.h"
#include "support/DeviceAccess.h"

EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;

VANTREL_PROTOCOL mVantrelProtocol;

// The consumer's record declares this slot; it reads no argument and changes nothing.
EFI_STATUS EFIAPI ReportUnsupported(VOID) {
  return EFI_UNSUPPORTED;
}

extern "C" EFI_STATUS EFIAPI VantrelEntryPoint(EFI_HANDLE ImageHandle,
                                               EFI_SYSTEM_TABLE *SystemTable) {
  DebugUartInit();
  gImageHandle = ImageHandle;
  DIAG_CHECK(gImageHandle != nullptr, "gImageHandle != ((void *) 0)");
  gST = SystemTable;
  DIAG_CHECK(gST != nullptr, "gST != ((void *) 0)");
  gBS = SystemTable->BootServices;
  DIAG_CHECK(gBS != nullptr, "gBS != ((void *) 0)");
  // The port writes above already read the guest type; this keeps the probe explicit.
  GetCcGuestType();
  gRT = SystemTable->RuntimeServices;
  DIAG_CHECK(gRT != nullptr, "gRT != ((void *) 0)");
  SelectPciConfigAccess();

  gBS->SetMem(&mVantrelProtocol, sizeof(mVantrelProtocol), 0);
  mVantrelProtocol.Revision = VANTREL_PROTOCOL_REVISION;
  mVantrelProtocol.ReportUnsupported = ReportUnsupported;
  mVantrelProtocol.GetVbtData = GetVbtData;

  EFI_HANDLE Handle = gImageHandle;
  return gBS->InstallMultipleProtocolInterfaces(&Handle, &gVantrelProtocolGuid, &mVantrelProtocol,
                                                static_cast<VOID *>(nullptr));
}
