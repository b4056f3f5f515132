#include "Uefi/Uefi.h"

EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;

extern "C" EFI_STATUS EFIAPI VantrelEntryPoint(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  return EFI_UNSUPPORTED;
}
