// SPDX-License-Identifier: BSD-2-Clause
// VANTREL_PROTOCOL: how the IGD's graphics output driver obtains a checked copy of the VBT.
// The consumer is built separately, so the record keeps the x64 UEFI layout exactly.
#pragma once

#include "Uefi/Uefi.h"

constexpr EFI_GUID VANTREL_PROTOCOL_GUID = {
    0xec2e931b, 0x3281, 0x48a5, {0x81, 0x07, 0xdf, 0x8a, 0x8b, 0xed, 0x3c, 0x5d}};
inline constexpr EFI_GUID gVantrelProtocolGuid = VANTREL_PROTOCOL_GUID;

typedef EFI_STATUS(EFIAPI *VANTREL_REPORT_UNSUPPORTED)(VOID);
typedef EFI_STATUS(EFIAPI *VANTREL_GET_VBT_DATA)(EFI_PHYSICAL_ADDRESS *VbtAddress, UINT32 *VbtSize);

typedef struct {
  UINT32 Revision;
  VANTREL_REPORT_UNSUPPORTED ReportUnsupported;
  VANTREL_GET_VBT_DATA GetVbtData;
} VANTREL_PROTOCOL;

static_assert(OFFSET_OF(VANTREL_PROTOCOL, Revision) == 0);
static_assert(OFFSET_OF(VANTREL_PROTOCOL, ReportUnsupported) == 8);
static_assert(OFFSET_OF(VANTREL_PROTOCOL, GetVbtData) == 16);
static_assert(sizeof(VANTREL_PROTOCOL) == 24);

constexpr UINT32 VANTREL_PROTOCOL_REVISION = 1;
