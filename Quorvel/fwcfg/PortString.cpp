// SPDX-License-Identifier: BSD-2-Clause
#include "Processor.h"
#include "QuorvelGlobals.h"
#include "fwcfg/FwCfg.h"
#include "fwcfg/Sev.h"

BOOLEAN mStringIoUnroll;
BOOLEAN mStringIoUnrollKnown;

// In an SEV guest without SEV-ES the hypervisor cannot see the guest's memory, so it cannot
// complete a string instruction, which moves data to or from memory; single INs pass through
// registers. With SEV-ES the firmware's #VC handler emulates string I/O. The kind of guest
// cannot change during boot, so CPUID and RDMSR run once, as for SevGuestActive: in an SEV-ES
// guest each of them is itself a trip to the hypervisor.
UINT32 StringIoUnrollNeeded(void) {
  if (mStringIoUnrollKnown) {
    return mStringIoUnroll;
  }
  BOOLEAN Answer = FALSE;
  UINT32 Eax, Ebx, Ecx, Edx;
  CpuCpuid(CPUID_VERSION_INFO, &Eax, &Ebx, &Ecx, &Edx);
  if ((Ecx & CPUID_VERSION_INFO_ECX_HYPERVISOR) != 0) {
    UINT32 Mode = SevStatusBits() & (MSR_SEV_STATUS_SEV_ENABLED | MSR_SEV_STATUS_SEV_ES_ENABLED);
    Answer = Mode == MSR_SEV_STATUS_SEV_ENABLED ? TRUE : FALSE;
  }
  mStringIoUnroll = Answer;
  mStringIoUnrollKnown = TRUE;
  return Answer;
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
