#include "igd-dryrun/Report.h"

#include "cli/Text.h"
#include "igd-dryrun/IgdRegisters.h"

#include <sstream>

namespace dryrun {
namespace {

using cli::Hex;

std::string RegisterName(uint32_t Offset) {
  switch (Offset) {
  case kAsls:
    return "ASLS";
  case kBdsm32:
    return "BDSM";
  case kBdsm64:
    return "BDSM (64-bit, low half)";
  case kBdsm64High:
    return "BDSM (64-bit, high half)";
  default:
    return "register";
  }
}

std::string PlacementRole(const Outcome &Result, const Placement &Range, uint64_t Asls,
                          uint64_t Bdsm) {
  if (Range.Address == Asls && Asls != 0) {
    return Result.OpRegionCopyMatches.value_or(false)
               ? ": the OpRegion copy, the file's bytes then zeros"
               : ": the OpRegion copy, which does NOT hold the file's bytes";
  }
  if (Range.Address == Bdsm && Bdsm != 0) {
    return ": the stolen memory";
  }
  return {};
}

} // namespace

void ShowSetup(const Setup &Machine, const ReportContext &Context, std::ostream &Out) {
  Out << "machine: " << Context.MachineName << " (host bridge " << Hex(Machine.HostBridgeDeviceId)
      << "), IGD 8086:" << Hex(Machine.IgdDeviceId, 4).substr(2) << " at 00:02.0\n";
  Out << "fw_cfg: etc/igd-opregion, " << cli::Counted(Machine.OpRegion.size(), "byte") << " from "
      << Context.OpRegionName << "\n";
  if (Machine.BdsmSize) {
    Out << "fw_cfg: etc/igd-bdsm-size, " << Hex(*Machine.BdsmSize) << " ("
        << cli::Counted(*Machine.BdsmSize, "byte") << ")\n";
  } else {
    Out << "fw_cfg: no etc/igd-bdsm-size (QEMU publishes it in legacy mode; see --bdsm-size)\n";
  }
}

void ShowQuorvel(const Outcome &Result, std::ostream &Out) {
  Out << "\nQuorvel: entry returned " << StatusName(Result.QuorvelStatus) << "\n";
  uint32_t Bdsm = 0;
  for (const ConfigWrite &Write : Result.QuorvelWrites) {
    Bdsm = Write.Offset == kBdsm32 || Write.Offset == kBdsm64 ? Write.Value : Bdsm;
  }
  for (const Placement &Range : Result.QuorvelPlaced) {
    Out << "Quorvel: placed " << Hex(Range.Address) << ", " << cli::Counted(Range.Pages, "page")
        << " of " << MemoryTypeName(Range.MemoryType)
        << PlacementRole(Result, Range, Result.Asls, Bdsm) << "\n";
  }
  for (const ConfigWrite &Write : Result.QuorvelWrites) {
    Out << "Quorvel: wrote " << RegisterName(Write.Offset) << " (" << Hex(Write.Offset)
        << ") = " << Hex(Write.Value) << "\n";
  }
  if (Result.QuorvelPlaced.empty() && Result.QuorvelWrites.empty()) {
    Out << "Quorvel: placed nothing and wrote no register\n";
  }
}

void ShowVantrel(const Outcome &Result, std::ostream &Out) {
  Out << "\nVantrel: entry returned " << StatusName(Result.VantrelStatus) << "\n";
  // The serial port holds both drivers' lines, in the order they were written.
  Out << "COM1:\n";
  std::istringstream Lines(Result.Serial);
  for (std::string Line; std::getline(Lines, Line);) {
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    Out << "  " << Line << "\n";
  }
  if (!Result.ProtocolFound) {
    Out << "Vantrel: its protocol was not installed\n";
    return;
  }
  if (!Result.GetVbtDataStatus) {
    return;
  }
  Out << "GetVbtData: " << StatusName(*Result.GetVbtDataStatus);
  if (!EfiError(*Result.GetVbtDataStatus)) {
    Out << ", VBT copy at " << Hex(Result.VbtAddress) << ", "
        << cli::Counted(Result.VbtSize, "byte");
  }
  Out << "\n";
}

void ShowVerdict(const Verdict &Said, std::ostream &Out) {
  Out << "\nVerdict:\n";
  for (const std::string &Line : Said.Lines) {
    Out << "  " << Line << "\n";
  }
}

} // namespace dryrun
