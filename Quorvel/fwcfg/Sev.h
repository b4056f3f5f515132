// SPDX-License-Identifier: BSD-2-Clause
// What the processor tells about AMD SEV memory encryption.
#pragma once

#include "Uefi/Types.h"

constexpr UINT32 CPUID_VERSION_INFO = 0x00000001;
constexpr UINT32 CPUID_VERSION_INFO_ECX_HYPERVISOR = 1u << 31;
constexpr UINT32 CPUID_EXTENDED_FUNCTION = 0x80000000;
constexpr UINT32 CPUID_MEMORY_ENCRYPTION_INFO = 0x8000001F;
constexpr UINT32 CPUID_MEMORY_ENCRYPTION_INFO_EAX_SEV = 1u << 1;

constexpr UINT32 MSR_SEV_STATUS = 0xC0010131;
constexpr UINT32 MSR_SEV_STATUS_SEV_ENABLED = 1u << 0;
constexpr UINT32 MSR_SEV_STATUS_SEV_ES_ENABLED = 1u << 1;

// The SEV status MSR's low half, or 0 when the processor does not report SEV (reading the MSR
// there would fault).
UINT32 SevStatusBits(void);
