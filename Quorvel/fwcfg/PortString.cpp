// SPDX-License-Identifier: BSD-2-Clause
#include "Processor.h"
#include "fwcfg/FwCfg.h"
#include "fwcfg/Sev.h"

// In an SEV guest without SEV-ES the hypervisor cannot see the guest's memory, so it cannot
// complete a string instruction, which moves data to or from memory; single INs pass through
// registers. With SEV-ES the firmware's #VC handler emulates string I/O. The test is asked
// afresh on every call and kept nowhere: the driver makes a handful of string reads, so the
// few CPUID and RDMSR trips cost nothing that matters, and string input keeps no state.
UINT32 StringIoUnrollNeeded(void) {
  UINT32 Eax, Ebx, Ecx, Edx;
  CpuCpuid(CPUID_VERSION_INFO, &Eax, &Ebx, &Ecx, &Edx);
  if ((Ecx & CPUID_VERSION_INFO_ECX_HYPERVISOR) == 0) {
    return 0;
  }
  UINT32 Mode = SevStatusBits() & (MSR_SEV_STATUS_SEV_ENABLED | MSR_SEV_STATUS_SEV_ES_ENABLED);
  return Mode == MSR_SEV_STATUS_SEV_ENABLED ? 1 : 0;
}

void PortInString8(UINT16 Port, UINTN Count, UINT8 *Buffer) {
  if (StringIoUnrollNeeded() == 1) {
    for (UINTN Index = 0; Index < Count; Index++) {
      Buffer[Index] = CpuIn8(Port);
    }
    return;
  }
  CpuInString8(Port, Count, Buffer);
}
