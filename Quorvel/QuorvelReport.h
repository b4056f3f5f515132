// SPDX-License-Identifier: BSD-2-Clause
// Every line that Quorvel writes to the first serial port is worded here and in
// QuorvelReport.cpp, and nowhere else.
//
// These texts are an output contract. The README, the user guide, the e2e runner and the tests
// hold them to the letter, and users search their logs for them: a change here changes what
// every one of those promises.
#pragma once

#include "Placement.h"

// What begins every line; the operation's name and ": " follow.
constexpr CHAR8 REPORT_PREFIX[] = "brivok Quorvel ";

// The names of the placed memory and of the registers pointed at it.
constexpr CHAR8 REPORT_OPREGION_COPY[] = "OpRegion copy";
constexpr CHAR8 REPORT_STOLEN_MEMORY[] = "stolen memory";
constexpr CHAR8 REPORT_ASLS[] = "ASLS";
constexpr CHAR8 REPORT_BDSM[] = "BDSM";

// The services whose failure the entry reports.
constexpr CHAR8 REPORT_CREATE_EVENT[] = "CreateEvent";
constexpr CHAR8 REPORT_REGISTER_PROTOCOL_NOTIFY[] = "RegisterProtocolNotify";
constexpr CHAR8 REPORT_SIGNAL_EVENT[] = "SignalEvent";

// The entry's lines, one for every way it ends: why it refused, what it found, or which service
// failed.
void ReportNoFwCfg(void);
void ReportNoConfigurationFile(void);
void ReportEmptyOpRegion(void);
void ReportBdsmSizeFileSize(UINTN FileSize);
void ReportNothingToPlace(void);
void ReportConfiguration(UINTN OpRegionSize, UINT64 BdsmSize);
void ReportEntryServiceFailed(const CHAR8 *Service, EFI_STATUS Status);

// The arrival handler's lines, each about one device.
void ReportRecognised(const IGD_ARRIVAL &Device);
void ReportAllocateFailed(const IGD_ARRIVAL &Device, const PLACEMENT &Step, EFI_STATUS Status);
void ReportWriteFailed(const IGD_ARRIVAL &Device, const PLACEMENT &Step, EFI_STATUS Status);
void ReportPlaced(const IGD_ARRIVAL &Device, const PLACEMENT &Step, EFI_PHYSICAL_ADDRESS Address);
