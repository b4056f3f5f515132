// SPDX-License-Identifier: BSD-2-Clause
#include "Processor.h"
#include "QuorvelGlobals.h"
#include "fwcfg/FwCfg.h"
#include "fwcfg/Sev.h"

BOOLEAN mSevActive;
BOOLEAN mSevActiveKnown;

// Whether DMA must go through the IOMMU protocol: SEV enabled, with or without SEV-ES. The
// answer cannot change during boot, so CPUID and RDMSR run once.
BOOLEAN SevGuestActive(void) {
  if (mSevActiveKnown) {
    return mSevActive;
  }
  BOOLEAN Answer = FALSE;
  UINT32 Eax, Ebx, Ecx, Edx;
  CpuCpuid(CPUID_EXTENDED_FUNCTION, &Eax, &Ebx, &Ecx, &Edx);
  if (Eax >= CPUID_MEMORY_ENCRYPTION_INFO) {
    CpuCpuid(CPUID_MEMORY_ENCRYPTION_INFO, &Eax, &Ebx, &Ecx, &Edx);
    if ((Eax & CPUID_MEMORY_ENCRYPTION_INFO_EAX_SEV) != 0) {
      UINT32 Status = static_cast<UINT32>(CpuReadMsr(MSR_SEV_STATUS));
      Answer = (Status & MSR_SEV_STATUS_SEV_ENABLED) != 0 ? TRUE : FALSE;
    }
  }
  mSevActive = Answer;
  mSevActiveKnown = TRUE;
  return Answer;
}
