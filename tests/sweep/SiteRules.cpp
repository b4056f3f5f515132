// SPDX-License-Identifier: BSD-2-Clause
#include "SiteRules.h"

#include <algorithm>

namespace sweep {
namespace {

// Entries that pass a failure through are expected to return exactly this value, so the sweep must
// inject the same status. The table's texts "Device Error" and "status 7" describe it too.
constexpr EFI_STATUS kInjected = EFI_DEVICE_ERROR;

constexpr char kSkipsDevice[] =
    "that device is skipped: nothing allocated and no ASLS or BDSM write for it; the other "
    "devices are served; GetVbtData answers EFI_UNSUPPORTED when it was the IGD";
// In data form this is QuorvelEntryFails; a CloseEvent that fails as well is laid over it by
// ApplyCleanupFailure.
constexpr char kEntryCloses[] = "the entry returns that status; the event is closed, no "
                                "registration is left, no register is written";
constexpr char kNoStatus[] = "none: the service returns no status";
constexpr char kFreeUnmapped[] = "DeadStop; the record page stays, unmapped";

// These texts and the switches in ApplyFailure and ApplyCleanupFailure state the same outcomes
// separately, so a change to what a site promises belongs in both. Keep one row for each site,
// since RuleOf returns the first match and would hide a second.
constexpr SiteRule kRules[] = {
    {Site::QuorvelLocateIoMmu, Injected::kStatus, "fails",
     "DeadStop in the entry, before the event exists: nothing allocated, no event, no register "
     "written"},
    {Site::QuorvelCreateEvent, Injected::kStatus, "fails",
     "the entry returns that status; no event, no registration, no register is written"},
    {Site::QuorvelRegisterProtocolNotify, Injected::kStatus, "fails", kEntryCloses},
    {Site::QuorvelSignalEvent, Injected::kStatus, "fails", kEntryCloses},
    {Site::QuorvelCloseEvent, Injected::kStatus,
     "fails too, after RegisterProtocolNotify or SignalEvent failed",
     "the entry still returns the first failure's status; the event stays open (after a failed "
     "SignalEvent with its registration, whose later runs still serve the devices)"},
    {Site::QuorvelLocateNextPciIo, Injected::kStatus, "fails while an instance is waiting",
     "the handler's run ends at once; the instance stays new for the registration and the next "
     "run serves it: the boot ends as a clean one"},
    {Site::QuorvelLocateNoPciIoLeft, Injected::kStatus,
     "fails with EFI_DEVICE_ERROR instead of EFI_NOT_FOUND",
     "the run ends, as it would have: the boot ends as a clean one"},
    {Site::QuorvelPciRead, Injected::kStatus, "fails for one device", kSkipsDevice},
    {Site::QuorvelGetLocation, Injected::kStatus, "fails for one device", kSkipsDevice},
    {Site::QuorvelAllocateOpRegion, Injected::kStatus, "fails",
     "no copy and no ASLS write for that device; the IGD's stolen memory and BDSM are still "
     "placed; GetVbtData answers EFI_UNSUPPORTED when it was the IGD"},
    {Site::QuorvelAllocateStolenMemory, Injected::kStatus, "fails",
     "no BDSM write; the OpRegion copy and ASLS stay"},
    {Site::QuorvelFreeAlignmentSlack, Injected::kStatus, "fails",
     "its status is not examined: those slack pages stay allocated, BDSM is written as in a "
     "clean boot"},
    {Site::QuorvelFreeAfterRefusedWrite, Injected::kStatus,
     "fails too, after a refused ASLS or BDSM write",
     "its status is not examined: the refused pages stay allocated, named by no register"},
    {Site::QuorvelSetMem, Injected::kNoFailure, kNoStatus,
     "nothing to fail; every boot checks the zeroed tail of each copy and the zeroed stolen "
     "memory"},
    {Site::QuorvelWriteAsls, Injected::kStatus, "fails",
     "the copy is freed at once; the IGD's stolen memory and BDSM are still placed; GetVbtData "
     "answers EFI_UNSUPPORTED when it was the IGD"},
    {Site::QuorvelWriteBdsm, Injected::kStatus, "fails",
     "the stolen memory is freed at once; the copy and ASLS stay"},
    {Site::QuorvelWriteBdsm64, Injected::kStatus, "fails",
     "the stolen memory is freed at once; the copy and ASLS stay; nothing is written at 0x5C "
     "instead"},
    {Site::IoMmuAllocateRecordPage, Injected::kStatus, "fails",
     "DeadStop; no IOMMU buffer or mapping is left"},
    {Site::IoMmuMapRecord, Injected::kStatus, "fails",
     "DeadStop after the record page is freed: no IOMMU buffer or mapping is left"},
    {Site::IoMmuMapRecordShort, Injected::kShortMap, "reports 15 of the 16 bytes mapped",
     "DeadStop after the record is unmapped and its page freed: nothing is left"},
    {Site::IoMmuMapDestination, Injected::kStatus, "fails",
     "DeadStop with nothing released: the record page stays allocated and mapped"},
    {Site::IoMmuMapDestinationShort, Injected::kShortMap,
     "reports one byte fewer mapped than asked",
     "DeadStop after the destination is unmapped: the record page stays allocated and mapped"},
    {Site::IoMmuUnmapRecord, Injected::kStatus, "fails",
     "DeadStop; the record page and both mappings stay"},
    {Site::IoMmuFreeRecordPage, Injected::kStatus, "fails",
     "DeadStop; the record page and the destination mapping stay"},
    {Site::IoMmuUnmapDestination, Injected::kStatus, "fails",
     "DeadStop; the destination mapping stays"},
    {Site::IoMmuFreeAfterFailedRecordMap, Injected::kStatus, "fails too", kFreeUnmapped},
    {Site::IoMmuUnmapShortRecord, Injected::kStatus, "fails too",
     "DeadStop; the record page is not freed while still mapped: page and mapping stay"},
    {Site::IoMmuFreeAfterShortRecord, Injected::kStatus, "fails too", kFreeUnmapped},
    {Site::IoMmuUnmapShortDestination, Injected::kStatus, "fails too",
     "DeadStop; the record page, its mapping and the destination mapping stay"},
    {Site::VantrelLocatePcd, Injected::kStatus, "fails",
     "the status assertion (\"ASSERT_EFI_ERROR (Status = Device Error)\", then \"ASSERT "
     "[Vantrel] ...\") stops the entry; the protocol is not installed"},
    {Site::VantrelReadHostBridgeId, Injected::kNoFailure,
     "none: the member returns a value, no status",
     "nothing to fail; every boot reads ASLS through the access method chosen from it"},
    {Site::VantrelSetMem, Injected::kNoFailure, kNoStatus,
     "nothing to fail; every boot calls the record it installs"},
    {Site::VantrelInstallProtocol, Injected::kStatus, "fails",
     "the entry returns that status; no protocol; Quorvel's placements are unaffected"},
    {Site::VantrelAllocateCopy, Injected::kStatus, "fails",
     "EFI_OUT_OF_RESOURCES and \"... AllocatePages failed for VBT size 0x1800 status 7\"; "
     "outputs not written; the previous copy is already freed and the next call frees nothing "
     "before it allocates"},
    {Site::VantrelFreePreviousCopy, Injected::kStatus, "fails",
     "its status is not examined: a new copy is made and handed out, the previous one stays "
     "allocated"},
};

} // namespace

// Searches from the front and hands out a pointer into the static table, so callers may keep it
// but must allow for null.
const SiteRule *RuleOf(Site Which) {
  for (const SiteRule &Rule : kRules) {
    if (Rule.Which == Which) {
      return &Rule;
    }
  }
  return nullptr;
}

std::span<const SiteRule> AllRules() {
  return kRules;
}

namespace {

// A halt stops the machine at the failed call: what the clean boot had done before that call is
// all that exists afterwards, and nothing of a later phase has run.
void HaltAt(const Outcome &Clean, const CallSite &Failed, Expected::HaltKind Kind, Expected &What) {
  What.Halt = Kind;
  What.HaltPhase = Failed.Phase;
  bool AslsBefore[kDeviceCount] = {};
  bool BdsmBefore[kDeviceCount] = {};
  bool Armed = false;
  // The clean boot serves as the record of what ran first, because a boot with an injected failure
  // makes the same calls up to that failure.
  for (const auto &Call : ClassifyCalls(Clean)) {
    // The failed call itself is left out, as it did no work: with Failed.Call 40, calls 0 to 39
    // count. Stopping here relies on the calls coming in ascending order.
    if (Call.Call >= Failed.Call) {
      break;
    }
    // The signal stands for event and registration together, as the entry makes it only once both
    // exist.
    Armed |= Call.Which == Site::QuorvelSignalEvent;
    if (Call.Device >= 0) {
      AslsBefore[Call.Device] |= Call.Which == Site::QuorvelWriteAsls;
      BdsmBefore[Call.Device] |=
          Call.Which == Site::QuorvelWriteBdsm || Call.Which == Site::QuorvelWriteBdsm64;
    }
  }
  for (int Device = 0; Device < kDeviceCount; Device++) {
    // Masking can only take a write away; a device whose flag is already false stays that way.
    What.Asls[Device] &= AslsBefore[Device];
    What.Bdsm[Device] &= BdsmBefore[Device];
  }
  What.OpenEvents = Armed ? 1 : 0;
  What.LiveRegistrations = Armed ? 1 : 0;
  // Starts at the halted phase itself, because an entry that halts never returns a status. With
  // Vantrel's entry as phase 0 and Quorvel's as phase 1, a halt in phase 1 clears Quorvel's status
  // and keeps Vantrel's.
  for (size_t Phase = Failed.Phase; Phase < Clean.Phases.size(); Phase++) {
    if (Clean.Phases[Phase].What == PhaseResult::kQuorvelEntry) {
      What.QuorvelStatus.reset();
    }
    if (Clean.Phases[Phase].What == PhaseResult::kVantrelEntry) {
      What.VantrelStatus.reset();
      What.VantrelInstalled = false;
    }
  }
}

// One outcome for three failures: either the event was never created or the entry closes it again.
// Without a registration the handler serves no device, so all flags are cleared, while Vantrel's
// expectations stay.
void QuorvelEntryFails(Expected &What) {
  What.QuorvelStatus = kInjected;
  What.QuorvelFailureLines = 1;
  What.OpenEvents = 0;
  What.LiveRegistrations = 0;
  for (int Device = 0; Device < kDeviceCount; Device++) {
    What.Asls[Device] = false;
    What.Bdsm[Device] = false;
  }
}

// HaltAt does not work out IOMMU resources from the call list, so each caller passes the numbers
// still live at the halt.
void IoMmuHalts(const Outcome &Clean, const CallSite &Failed, size_t Buffers, size_t Mappings,
                Expected &What) {
  HaltAt(Clean, Failed, Expected::kDeadStop, What);
  What.IoMmuBuffers = Buffers;
  What.IoMmuMappings = Mappings;
}

// Clean-up sites, reached only once First has failed; What already holds First's outcome.
void ApplyCleanupFailure(const CallSite &Failed, Site First, Expected &What) {
  // Only the differences from First's outcome are set here; statuses, halt and failure lines keep
  // what First gave them.
  switch (Failed.Which) {
  case Site::QuorvelCloseEvent:
    What.OpenEvents = 1;
    if (First == Site::QuorvelSignalEvent) {
      // The registration lives on: installations after the entry still run the handler, and
      // it takes every instance the failed signal did not.
      What.LiveRegistrations = 1;
      // A default Expected holds the clean boot's flags, which restores what QuorvelEntryFails
      // cleared. The entry status stays the injected one.
      Expected Served;
      std::copy(std::begin(Served.Asls), std::end(Served.Asls), std::begin(What.Asls));
      std::copy(std::begin(Served.Bdsm), std::end(Served.Bdsm), std::begin(What.Bdsm));
    }
    return;
  // The first failure's DeadStop still ends the boot; only what is released differs.
  case Site::IoMmuFreeAfterFailedRecordMap:
  case Site::IoMmuFreeAfterShortRecord:
    // The mapping count stays at First's 0: the record was either never mapped or is already
    // unmapped by the time its page is freed.
    What.IoMmuBuffers = 1;
    return;
  case Site::IoMmuUnmapShortRecord:
    // The page is kept because its mapping is still live, so both counts rise from First's 0 to 1.
    What.IoMmuBuffers = 1;
    What.IoMmuMappings = 1;
    return;
  case Site::IoMmuUnmapShortDestination:
    // The record's own mapping, already counted by First, and the destination's; the one buffer
    // stays as First set it.
    What.IoMmuMappings = 2;
    return;
  default:
    return; // a refused write's pages stay: the page accounting allows for every failed free
  }
}

} // namespace

void ApplyFailure(const Outcome &Clean, const CallSite &Failed, std::optional<Site> First,
                  Expected &What) {
  // The caller has already applied First's own failure to What, so only the clean-up's difference
  // is added and the switch below is skipped.
  if (First) {
    ApplyCleanupFailure(Failed, *First, What);
    return;
  }
  // The instance the handler was working on loses the step; a handler call that names no
  // instance changes nothing here, and the judging of its run then reports the difference.
  auto Lose = [&](bool(&Step)[kDeviceCount]) {
    if (Failed.Device >= 0) {
      Step[Failed.Device] = false;
    }
  };
  switch (Failed.Which) {
  case Site::QuorvelLocateIoMmu:
    // This call comes before the signal and any register write, so HaltAt clears the event, the
    // registration and the write flags of each device.
    HaltAt(Clean, Failed, Expected::kDeadStop, What);
    return;
  case Site::QuorvelCreateEvent:
  case Site::QuorvelRegisterProtocolNotify:
  case Site::QuorvelSignalEvent:
    QuorvelEntryFails(What);
    return;
  case Site::QuorvelLocateNextPciIo:
  case Site::QuorvelLocateNoPciIoLeft:
    // Nothing else changes from a clean boot, since a later run of the handler picks up any
    // instance left waiting.
    What.RunEndsAtFailure = true;
    return;
  case Site::QuorvelPciRead:
  case Site::QuorvelGetLocation:
    Lose(What.Asls);
    Lose(What.Bdsm);
    return;
  case Site::QuorvelAllocateOpRegion:
  case Site::QuorvelWriteAsls:
    // The two placements are independent: losing the OpRegion copy leaves the BDSM flag alone, and
    // the next group does the reverse.
    Lose(What.Asls);
    What.QuorvelFailureLines = 1;
    return;
  case Site::QuorvelAllocateStolenMemory:
  case Site::QuorvelWriteBdsm:
  case Site::QuorvelWriteBdsm64:
    Lose(What.Bdsm);
    What.QuorvelFailureLines = 1;
    return;
  case Site::IoMmuAllocateRecordPage:
  case Site::IoMmuMapRecord:
  case Site::IoMmuMapRecordShort:
    // No case in this group leaves a resource: the page was never allocated, or it is freed before
    // the halt, after an unmap where the map came up short.
    IoMmuHalts(Clean, Failed, 0, 0, What);
    return;
  case Site::IoMmuMapDestination:
  case Site::IoMmuMapDestinationShort:
    // The record page and its mapping stay. A destination mapped short is unmapped again before
    // the halt, so it adds nothing.
    IoMmuHalts(Clean, Failed, 1, 1, What);
    return;
  case Site::IoMmuUnmapRecord:
    IoMmuHalts(Clean, Failed, 1, 2, What);
    return;
  case Site::IoMmuFreeRecordPage:
    // The record is already unmapped here, so the mapping counted is the destination's.
    IoMmuHalts(Clean, Failed, 1, 1, What);
    return;
  case Site::IoMmuUnmapDestination:
    IoMmuHalts(Clean, Failed, 0, 1, What);
    return;
  case Site::VantrelLocatePcd:
    HaltAt(Clean, Failed, Expected::kAssert, What);
    return;
  case Site::VantrelInstallProtocol:
    // The entry returns instead of halting, so later phases still run and Quorvel's expectations
    // are untouched.
    What.VantrelStatus = kInjected;
    What.VantrelInstalled = false;
    return;
  case Site::VantrelAllocateCopy:
    // Only the phase is noted: the entries have returned by then, and a later GetVbtData call is
    // expected to allocate afresh.
    What.AllocationFailurePhase = Failed.Phase;
    return;
  default:
    return; // frees whose pages stay: the page accounting allows for every failed free
  }
}

} // namespace sweep
