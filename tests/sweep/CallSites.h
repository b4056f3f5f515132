// SPDX-License-Identifier: BSD-2-Clause
// Names every firmware service and protocol member call of a run by the driver step that made
// it, from the call log alone: the phase it fell in, its arguments, and the calls before it.
// The failure tables the sweep checks against are keyed by these names.
#pragma once

#include "SweepRun.h"

#include <string>
#include <vector>

namespace sweep {

enum class Site {
  // Quorvel's entry
  QuorvelLocateIoMmu,
  QuorvelCreateEvent,
  QuorvelRegisterProtocolNotify,
  QuorvelSignalEvent,
  QuorvelCloseEvent,
  // Quorvel's arrival handler
  QuorvelLocateNextPciIo,
  QuorvelLocateNoPciIoLeft,
  QuorvelPciRead,
  QuorvelGetLocation,
  QuorvelAllocateOpRegion,
  QuorvelAllocateStolenMemory,
  QuorvelFreeAlignmentSlack,
  QuorvelFreeAfterRefusedWrite,
  QuorvelSetMem,
  QuorvelWriteAsls,
  QuorvelWriteBdsm,
  QuorvelWriteBdsm64,
  // Quorvel's DMA reads in an SEV guest
  IoMmuAllocateRecordPage,
  IoMmuMapRecord,
  IoMmuMapRecordShort,
  IoMmuMapDestination,
  IoMmuMapDestinationShort,
  IoMmuUnmapRecord,
  IoMmuFreeRecordPage,
  IoMmuUnmapDestination,
  IoMmuFreeAfterFailedRecordMap,
  IoMmuUnmapShortRecord,
  IoMmuFreeAfterShortRecord,
  IoMmuUnmapShortDestination,
  // Vantrel
  VantrelLocatePcd,
  VantrelReadHostBridgeId,
  VantrelSetMem,
  VantrelInstallProtocol,
  VantrelAllocateCopy,
  VantrelFreePreviousCopy,
  Unknown,
};

const char *SiteName(Site Which);

struct CallSite {
  Site Which = Site::Unknown;
  size_t Phase = 0;
  int Device = -1;  // the PCI I/O instance a member call or a fetch concerns
  size_t Call = 0;  // index in the call log
  unsigned Nth = 0; // the call's number among the calls of its service
};

// Every call of the run that the drivers made, named.
std::vector<CallSite> ClassifyCalls(const Outcome &Run);

// Release steps that only a failure reaches: the sweep fails them in turn in the runs that
// reach them.
bool IsCleanupSite(Site Which);

} // namespace sweep
