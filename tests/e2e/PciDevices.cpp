// SPDX-License-Identifier: BSD-2-Clause
#include "PciDevices.h"

namespace e2e {

// Writes *PciIo only on a match, so a caller must test the returned handle before using it.
EFI_HANDLE FindPciDevice(EFI_BOOT_SERVICES *BootServices, UINT64 DeviceNumber,
                         EFI_PCI_IO_PROTOCOL **PciIo) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  // On failure, which includes no handle carrying the protocol, there is no buffer to free.
  if (EfiError(BootServices->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count,
                                                &Handles))) {
    return nullptr;
  }
  EFI_HANDLE Found = nullptr;
  for (UINTN Index = 0; Index < Count && Found == nullptr; Index++) {
    EFI_PCI_IO_PROTOCOL *Candidate = nullptr;
    UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
    // A handle whose protocol or location can't be read is passed over, and the search goes on.
    if (!EfiError(BootServices->HandleProtocol(Handles[Index], &gEfiPciIoProtocolGuid,
                                               reinterpret_cast<VOID **>(&Candidate))) &&
        !EfiError(Candidate->GetLocation(Candidate, &Segment, &Bus, &Device, &Function)) &&
        Segment == 0 && Bus == 0 && Device == DeviceNumber && Function == 0) {
      Found = Handles[Index];
      *PciIo = Candidate;
    }
  }
  // Frees only the array of handles; the handle kept in Found stays valid.
  BootServices->FreePool(Handles);
  return Found;
}

} // namespace e2e
