// SPDX-License-Identifier: BSD-2-Clause
#include "Processor.h"
#include "QuorvelGlobals.h"
#include "fwcfg/FwCfg.h"
#include "fwcfg/Sev.h"

BOOLEAN mSevActive;
BOOLEAN mSevActiveKnown;

UINT32 SevStatusBits(void) {
  UINT32 Eax, Ebx, Ecx, Edx;
  CpuCpuid(CPUID_EXTENDED_FUNCTION, &Eax, &Ebx, &Ecx, &Edx);
  if (Eax < CPUID_MEMORY_ENCRYPTION_INFO) {
    return 0;
  }
  CpuCpuid(CPUID_MEMORY_ENCRYPTION_INFO, &Eax, &Ebx, &Ecx, &Edx);
  if ((Eax & CPUID_MEMORY_ENCRYPTION_INFO_EAX_SEV) == 0) {
    return 0;
  }
  return static_cast<UINT32>(CpuReadMsr(MSR_SEV_STATUS));
}

// Whether DMA must go through the IOMMU protocol: SEV enabled, with or without SEV-ES. The
// answer cannot change during boot, so CPUID and RDMSR run once.
BOOLEAN SevGuestActive(void) {
  if (mSevActiveKnown) {
    return mSevActive;
  }
  BOOLEAN Answer = (SevStatusBits() & MSR_SEV_STATUS_SEV_ENABLED) != 0 ? TRUE : FALSE;
  mSevActive = Answer;
  mSevActiveKnown = TRUE;
  return Answer;
}
