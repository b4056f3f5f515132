// SPDX-License-Identifier: BSD-2-Clause
#include "igd-dryrun/Report.h"

#include "cli/Text.h"
#include "igd-dryrun/IgdRegisters.h"

#include <algorithm>
#include <sstream>

namespace igddryrun {
namespace {

using cli::Hex;

// An offset that is none of the four still gets a word, and ShowQuorvel prints the offset in hex
// beside it.
std::string RegisterName(uint32_t Offset) {
  switch (Offset) {
  case kAsls:
    return "ASLS";
  case kBdsm32:
    return "BDSM";
  case kBdsm64:
    return "BDSM low half";
  case kBdsm64High:
    return "BDSM high half";
  default:
    return "register";
  }
}

// Both drivers write to the one serial port; Quorvel's lines carry its name.
constexpr const char *kQuorvelPrefix = "brivok Quorvel ";

// The lines of Text (as the UART received them, CR LF ended), each indented, those that begin
// with Prefix or, when Matching is false, those that do not.
void ShowLines(const std::string &Text, const std::string &Prefix, bool Matching,
               std::ostream &Out) {
  std::istringstream Lines(Text);
  for (std::string Line; std::getline(Lines, Line);) {
    // getline splits at LF only, so the CR of each CR LF is still at the end of Line and would
    // reach the report.
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    // rfind with position 0 can match only at the start of Line, which makes this a begins-with
    // test. ShowQuorvel passes true and ShowVantrel false with the same prefix, so between them
    // each serial line is shown exactly once.
    if ((Line.rfind(Prefix, 0) == 0) == Matching) {
      Out << "  " << Line << "\n";
    }
  }
}

std::string PlacementRole(const Outcome &Result, const Placement &Range, uint64_t Asls,
                          uint64_t Bdsm) {
  // An Asls or Bdsm of 0 means that the register was not written, so 0 must not match a range. A
  // range that matches neither gets no role.
  if (Range.Address == Asls && Asls != 0) {
    // A comparison that was not made counts as a mismatch, so the report claims a good copy only
    // when one was found.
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
  // Hex puts 0x before the digits; substr(2) drops it to give the vendor:device form.
  Out << "machine: " << Context.MachineName << " (host bridge " << Hex(Machine.HostBridgeDeviceId)
      << "), IGD 8086:" << Hex(Machine.IgdDeviceId, 4).substr(2) << " class "
      << Hex(Machine.IgdClassCode, 6) << " at 00:02.0\n";
  if (!Context.ClassReading.empty()) {
    Out << "class: " << Context.ClassReading << "\n";
  }
  Out << Context.Played.Qemu << "\n";
  // An empty NoOpRegion is the sign that the release publishes the OpRegion; otherwise it holds
  // the reason to print.
  if (Context.Played.NoOpRegion.empty()) {
    Out << "fw_cfg: etc/igd-opregion, " << cli::Counted(Machine.OpRegion.size(), "byte") << " from "
        << Context.OpRegionName << "\n";
  } else {
    Out << "fw_cfg: no etc/igd-opregion (" << Context.Played.NoOpRegion << ")\n";
  }
  Out << Context.Played.BdsmSize << "\n";
}

void ShowQuorvel(const Outcome &Result, std::ostream &Out) {
  Out << "\nQuorvel: entry returned " << StatusName(Result.QuorvelStatus) << "\n";
  const auto &Writes = Result.QuorvelWrites;
  // The search runs from the back, so the last BDSM write counts if there were several. The high
  // half is not looked for, and a write that QEMU loses still counts, since the memory was placed
  // all the same.
  auto LastBdsm = std::find_if(Writes.rbegin(), Writes.rend(), [](const ConfigWrite &Write) {
    return Write.Offset == kBdsm32 || Write.Offset == kBdsm64;
  });
  // With no BDSM write the value is 0, which PlacementRole takes as no stolen memory. Only 32 bits
  // are kept, so a range can match only below 4 GiB.
  const uint32_t Bdsm = LastBdsm == Writes.rend() ? 0 : LastBdsm->Value;
  for (const Placement &Range : Result.QuorvelPlaced) {
    Out << "Quorvel: placed " << Hex(Range.Address) << ", " << cli::Counted(Range.Pages, "page")
        << " of " << MemoryTypeName(Range.MemoryType)
        << PlacementRole(Result, Range, Result.Asls, Bdsm) << "\n";
  }
  for (const ConfigWrite &Write : Result.QuorvelWrites) {
    Out << "Quorvel: wrote " << RegisterName(Write.Offset) << " (" << Hex(Write.Offset)
        << ") = " << Hex(Write.Value)
        << (Write.Kept ? "" : ", which QEMU does not emulate for this IGD: the write is lost")
        << "\n";
  }
  // This line keeps a run in which Quorvel did nothing from looking like a gap in the report.
  if (Result.QuorvelPlaced.empty() && Result.QuorvelWrites.empty()) {
    Out << "Quorvel: placed nothing and wrote no register\n";
  }
  Out << "Quorvel serial:\n";
  ShowLines(Result.Serial, kQuorvelPrefix, true, Out);
}

void ShowVantrel(const Outcome &Result, std::ostream &Out) {
  Out << "\nVantrel: entry returned " << StatusName(Result.VantrelStatus) << "\n";
  Out << "Vantrel serial:\n";
  ShowLines(Result.Serial, kQuorvelPrefix, false, Out);
  // Each early return leaves out lines that would have nothing to show: without the protocol there
  // is no GetVbtData to call, and without a status there is no answer to print.
  if (!Result.ProtocolFound) {
    Out << "Vantrel: its protocol was not installed\n";
    return;
  }
  if (!Result.GetVbtDataStatus) {
    return;
  }
  Out << "GetVbtData: " << StatusName(*Result.GetVbtDataStatus);
  // The address and size are printed only on success; after an error the status stands alone.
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

} // namespace igddryrun
