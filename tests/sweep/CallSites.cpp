// SPDX-License-Identifier: BSD-2-Clause
#include "CallSites.h"

#include "Protocol/IoMmu.h"

#include <map>

namespace sweep {
namespace {

// Names the driver step behind each call of a run. ClassifyCalls walks the log once, finds the
// phase a call fell in and passes it to the Quorvel or the Vantrel classifier, which decide by
// service, arguments, status and earlier calls. Two pieces of state travel along, the DMA transfer
// in progress and the current PCI I/O instance, so calls must be fed in log order. A phase that is
// neither Quorvel's entry nor an install is treated as Vantrel's.
bool IsQuorvelPhase(const PhaseResult &Phase) {
  return Phase.What == PhaseResult::kQuorvelEntry || Phase.What == PhaseResult::kInstall;
}

// Phases are half-open ranges: FirstCall 5 and EndCall 8 hold calls 5 to 7. A phase that did not
// run is passed over, and the number of phases is returned for a call that lies in none.
size_t PhaseOf(const Outcome &Run, size_t Call) {
  for (size_t Index = 0; Index < Run.Phases.size(); Index++) {
    if (Run.Phases[Index].Ran && Call >= Run.Phases[Index].FirstCall &&
        Call < Run.Phases[Index].EndCall) {
      return Index;
    }
  }
  return Run.Phases.size();
}

// The IOMMU calls of one DMA transfer, followed from its record page to its last unmap, so
// that a release is told apart from the clean-up after a failed or short map.
class TransferTracker {
public:
  // The names of unmaps and frees depend on flags left by the maps before them, so skipping or
  // reordering entries would give wrong names.
  Site Classify(const sim::CallLog::Call &Entry) {
    const std::string &Service = Entry.Service;
    bool Failed = EfiError(Entry.Status);
    // A new record page opens a new transfer. Without the reset, a short or failed map of the
    // previous transfer would colour the names of this one.
    if (Service == "IoMmu.AllocateBuffer") {
      *this = TransferTracker();
      return Site::IoMmuAllocateRecordPage;
    }
    if (Service == "IoMmu.Map") {
      return ClassifyMap(Entry, Failed);
    }
    if (Service == "IoMmu.Unmap") {
      // A missing handle reads as 0, which equals RecordMapping_ while no record mapping is known.
      UINT64 Handle = Entry.Arguments.size() > 1 ? Entry.Arguments[1] : 0;
      if (Handle == RecordMapping_) {
        return RecordShort_ ? Site::IoMmuUnmapShortRecord : Site::IoMmuUnmapRecord;
      }
      // A handle that is not the record's is taken for the destination's.
      return DestinationShort_ ? Site::IoMmuUnmapShortDestination : Site::IoMmuUnmapDestination;
    }
    if (Service == "IoMmu.FreeBuffer") {
      // A failed map leaves RecordShort_ false, so the failure needs a flag of its own to be told
      // from an ordinary release.
      if (RecordMapFailed_) {
        return Site::IoMmuFreeAfterFailedRecordMap;
      }
      return RecordShort_ ? Site::IoMmuFreeAfterShortRecord : Site::IoMmuFreeRecordPage;
    }
    return Site::Unknown;
  }

private:
  Site ClassifyMap(const sim::CallLog::Call &Entry, bool Failed) {
    // The operation tells the two maps apart: the record is mapped as a 64-bit common buffer, and
    // another operation means the destination.
    bool Record =
        Entry.Arguments.size() > 1 && Entry.Arguments[1] == EfiPciOperationBusMasterCommonBuffer64;
    UINT64 Asked = Entry.Arguments.size() > 3 ? Entry.Arguments[3] : 0;
    // A short map succeeds but covers fewer bytes than asked: 15 of 16 is short, 16 of 16 is not.
    // A failed map does not count as short.
    bool Short = !Failed && !Entry.Outputs.empty() && Entry.Outputs[0] < Asked;
    UINT64 Handle = !Failed && Entry.Outputs.size() > 2 ? Entry.Outputs[2] : 0;
    if (Record) {
      RecordMapFailed_ = Failed;
      RecordShort_ = Short;
      RecordMapping_ = Handle;
      // A failed map keeps the plain map name. The failure shows in the name of the free that
      // follows.
      return Short ? Site::IoMmuMapRecordShort : Site::IoMmuMapRecord;
    }
    // Only shortness is remembered here. After a failed destination map the record's unmap and
    // free keep the names they have after a good transfer.
    DestinationShort_ = Short;
    return Short ? Site::IoMmuMapDestinationShort : Site::IoMmuMapDestination;
  }

  bool RecordMapFailed_ = false;
  bool RecordShort_ = false;
  bool DestinationShort_ = false;
  UINT64 RecordMapping_ = 0;
};

// Device is both input and output: PCI I/O calls and keyed lookups change it, and other calls
// leave it, so they are counted to the instance last taken.
Site ClassifyQuorvel(const Outcome &Run, size_t Call, const PhaseResult &Phase,
                     TransferTracker &Transfer, int &Device) {
  const sim::CallLog::Call &Entry = Run.Calls[Call];
  const std::string &Service = Entry.Service;
  if (Service.starts_with("IoMmu.")) {
    return Transfer.Classify(Entry);
  }
  if (Service.starts_with("PciIo.")) {
    Device = Run.DeviceOf(Entry.Arguments.empty() ? 0 : Entry.Arguments[0]);
    if (Service == "PciIo.Pci.Read") {
      return Site::QuorvelPciRead;
    }
    if (Service == "PciIo.GetLocation") {
      return Site::QuorvelGetLocation;
    }
    if (Service == "PciIo.Pci.Write" && Entry.Arguments.size() > 2) {
      // The register offset alone names the write. Its status does not matter here, but the
      // FreePages case below looks at it.
      if (Entry.Arguments[2] == IGD_ASLS_OFFSET) {
        return Site::QuorvelWriteAsls;
      }
      if (Entry.Arguments[2] == IGD_BDSM_OFFSET) {
        return Site::QuorvelWriteBdsm;
      }
      if (Entry.Arguments[2] == IGD_BDSM64_OFFSET) {
        return Site::QuorvelWriteBdsm64;
      }
    }
    return Site::Unknown;
  }
  if (Service == "LocateProtocol") {
    // The second argument is the registration key. Lookups with a key fetch the next instance, and
    // the one known lookup without a key is the IOMMU search in the entry.
    bool WithKey = Entry.Arguments.size() > 1 && Entry.Arguments[1] != 0;
    if (!WithKey) {
      return Phase.What == PhaseResult::kQuorvelEntry ? Site::QuorvelLocateIoMmu : Site::Unknown;
    }
    // A genuine failure means the instances have run out. An injected one hit a fetch that would
    // have been made anyway, so it keeps the name of that step.
    if (!Entry.Injected && EfiError(Entry.Status)) {
      Device = -1;
      return Site::QuorvelLocateNoPciIoLeft;
    }
    Device = Entry.Outputs.empty() ? -1 : Run.DeviceOf(Entry.Outputs[0]);
    return Site::QuorvelLocateNextPciIo;
  }
  if (Service == "AllocatePages" && Entry.Arguments.size() > 1) {
    // The memory type separates the two allocations: ACPI NVS is the OpRegion copy, another type
    // the stolen memory.
    return Entry.Arguments[1] == EfiACPIMemoryNVS ? Site::QuorvelAllocateOpRegion
                                                  : Site::QuorvelAllocateStolenMemory;
  }
  if (Service == "FreePages") {
    // Only the call directly before is examined, so a call logged between the refused write and
    // its free would turn the name into alignment slack. Call > 0 keeps the index from wrapping.
    bool AfterRefusedWrite = Call > 0 && Run.Calls[Call - 1].Service == "PciIo.Pci.Write" &&
                             EfiError(Run.Calls[Call - 1].Status);
    return AfterRefusedWrite ? Site::QuorvelFreeAfterRefusedWrite : Site::QuorvelFreeAlignmentSlack;
  }
  // These services have one name whatever their arguments, so the service name is enough.
  static const std::map<std::string, Site, std::less<>> kByService = {
      {"CreateEvent", Site::QuorvelCreateEvent},
      {"RegisterProtocolNotify", Site::QuorvelRegisterProtocolNotify},
      {"SignalEvent", Site::QuorvelSignalEvent},
      {"CloseEvent", Site::QuorvelCloseEvent},
      {"SetMem", Site::QuorvelSetMem},
  };
  auto Found = kByService.find(Service);
  return Found == kByService.end() ? Site::Unknown : Found->second;
}

// A service counts only in the phase where its step belongs: AllocatePages during the entry is
// Unknown, not the VBT copy.
Site ClassifyVantrel(const sim::CallLog::Call &Entry, const PhaseResult &Phase) {
  bool Entering = Phase.What == PhaseResult::kVantrelEntry;
  if (Entry.Service == "LocateProtocol" && Entering) {
    return Site::VantrelLocatePcd;
  }
  if (Entry.Service == "Pcd.Get16" && Entering) {
    return Site::VantrelReadHostBridgeId;
  }
  if (Entry.Service == "SetMem" && Entering) {
    return Site::VantrelSetMem;
  }
  if (Entry.Service == "InstallMultipleProtocolInterfaces" && Entering) {
    return Site::VantrelInstallProtocol;
  }
  if (Entry.Service == "AllocatePages" && !Entering) {
    return Site::VantrelAllocateCopy;
  }
  if (Entry.Service == "FreePages" && !Entering) {
    return Site::VantrelFreePreviousCopy;
  }
  return Site::Unknown;
}

} // namespace

const char *SiteName(Site Which) {
  // There is no default, so a compiler that warns about unhandled enumerators points at a new Site
  // without a text.
  switch (Which) {
  case Site::QuorvelLocateIoMmu:
    return "Quorvel entry: LocateProtocol of the IOMMU protocol";
  case Site::QuorvelCreateEvent:
    return "Quorvel entry: CreateEvent";
  case Site::QuorvelRegisterProtocolNotify:
    return "Quorvel entry: RegisterProtocolNotify";
  case Site::QuorvelSignalEvent:
    return "Quorvel entry: SignalEvent";
  case Site::QuorvelCloseEvent:
    return "Quorvel entry: CloseEvent after a failed RegisterProtocolNotify or SignalEvent";
  case Site::QuorvelLocateNextPciIo:
    return "Quorvel handler: LocateProtocol of the next PCI I/O instance";
  case Site::QuorvelLocateNoPciIoLeft:
    return "Quorvel handler: LocateProtocol when no PCI I/O instance is left";
  case Site::QuorvelPciRead:
    return "Quorvel handler: Pci.Read of the identification bytes";
  case Site::QuorvelGetLocation:
    return "Quorvel handler: GetLocation";
  case Site::QuorvelAllocateOpRegion:
    return "Quorvel handler: AllocatePages of the OpRegion copy";
  case Site::QuorvelAllocateStolenMemory:
    return "Quorvel handler: AllocatePages of the stolen memory";
  case Site::QuorvelFreeAlignmentSlack:
    return "Quorvel handler: FreePages of the alignment slack";
  case Site::QuorvelFreeAfterRefusedWrite:
    return "Quorvel handler: FreePages after a refused ASLS or BDSM write";
  case Site::QuorvelSetMem:
    return "Quorvel: SetMem of a DMA record, a copy's tail or the stolen memory";
  case Site::QuorvelWriteAsls:
    return "Quorvel handler: Pci.Write of ASLS";
  case Site::QuorvelWriteBdsm:
    return "Quorvel handler: Pci.Write of the 32-bit BDSM (0x5C)";
  case Site::QuorvelWriteBdsm64:
    return "Quorvel handler: Pci.Write of the 64-bit BDSM (both halves at 0xC0)";
  case Site::IoMmuAllocateRecordPage:
    return "Quorvel DMA: IOMMU allocate buffer of the record page";
  case Site::IoMmuMapRecord:
    return "Quorvel DMA: IOMMU map of the record";
  case Site::IoMmuMapRecordShort:
    return "Quorvel DMA: IOMMU map of the record covering 15 bytes";
  case Site::IoMmuMapDestination:
    return "Quorvel DMA: IOMMU map of the destination";
  case Site::IoMmuMapDestinationShort:
    return "Quorvel DMA: IOMMU map of the destination covering one byte fewer";
  case Site::IoMmuUnmapRecord:
    return "Quorvel DMA: IOMMU unmap of the record after the transfer";
  case Site::IoMmuFreeRecordPage:
    return "Quorvel DMA: IOMMU free buffer of the record page after the transfer";
  case Site::IoMmuUnmapDestination:
    return "Quorvel DMA: IOMMU unmap of the destination after the transfer";
  case Site::IoMmuFreeAfterFailedRecordMap:
    return "Quorvel DMA: IOMMU free buffer after a failed record map";
  case Site::IoMmuUnmapShortRecord:
    return "Quorvel DMA: IOMMU unmap of a short record mapping";
  case Site::IoMmuFreeAfterShortRecord:
    return "Quorvel DMA: IOMMU free buffer after a short record mapping";
  case Site::IoMmuUnmapShortDestination:
    return "Quorvel DMA: IOMMU unmap of a short destination mapping";
  case Site::VantrelLocatePcd:
    return "Vantrel entry: LocateProtocol of the configuration database";
  case Site::VantrelReadHostBridgeId:
    return "Vantrel entry: Pcd.Get16 of the host bridge's device id";
  case Site::VantrelSetMem:
    return "Vantrel entry: SetMem of the protocol record";
  case Site::VantrelInstallProtocol:
    return "Vantrel entry: InstallMultipleProtocolInterfaces";
  case Site::VantrelAllocateCopy:
    return "GetVbtData: AllocatePages of the VBT copy";
  case Site::VantrelFreePreviousCopy:
    return "GetVbtData: FreePages of the previous copy";
  case Site::Unknown:
    break;
  }
  return "a call of no known step";
}

std::vector<CallSite> ClassifyCalls(const Outcome &Run) {
  std::vector<CallSite> Sites;
  std::map<std::string, unsigned> Counts;
  TransferTracker Transfer;
  // The instance the handler works on: the calls of its steps (allocations, IOMMU transfers)
  // are counted to it until the next instance is taken.
  int Current = -1;
  size_t CurrentPhase = Run.Phases.size();
  for (size_t Call = 0; Call < Run.Calls.size(); Call++) {
    CallSite Entry;
    Entry.Call = Call;
    // Counted before the set-up calls are skipped: after two AllocatePages of the harness, the
    // driver's first one is number 3.
    Entry.Nth = ++Counts[Run.Calls[Call].Service];
    Entry.Phase = PhaseOf(Run, Call);
    if (Entry.Phase == Run.Phases.size()) {
      continue; // the harness's own set-up, before the first phase
    }
    // A new phase forgets the instance of the last one. The start value is no valid phase, so the
    // first phase passes through here too.
    if (Entry.Phase != CurrentPhase) {
      CurrentPhase = Entry.Phase;
      Current = -1;
    }
    const PhaseResult &Phase = Run.Phases[Entry.Phase];
    if (IsQuorvelPhase(Phase)) {
      // Current must be updated before it is copied, so that a fetch is counted to the instance it
      // returns.
      Entry.Which = ClassifyQuorvel(Run, Call, Phase, Transfer, Current);
      Entry.Device = Current;
    } else {
      Entry.Which = ClassifyVantrel(Run.Calls[Call], Phase);
    }
    Sites.push_back(Entry);
  }
  return Sites;
}

bool IsCleanupSite(Site Which) {
  switch (Which) {
  case Site::QuorvelCloseEvent:
  case Site::QuorvelFreeAfterRefusedWrite:
  case Site::IoMmuFreeAfterFailedRecordMap:
  case Site::IoMmuUnmapShortRecord:
  case Site::IoMmuFreeAfterShortRecord:
  case Site::IoMmuUnmapShortDestination:
    return true;
  // Releases that a successful run also reaches, such as freeing the alignment slack, fall here,
  // as does a new Site until it is listed.
  default:
    return false;
  }
}

} // namespace sweep
