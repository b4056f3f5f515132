// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/TextReport.h"

#include "Igd.h"
#include "cli/Text.h"
#include "igd-host/Assessment.h"
#include "igd-host/OpRegionText.h"

#include <sstream>

namespace igdhost {
namespace {

// Lays a finished host record out as plain text, from the QEMU and Linux versions through the
// displays, the IGD's facts, the verdict and the steps to the lines for each way of running the
// VM. PrintText sets that order, and the optional parts of the record decide which sections
// appear. The functions below it dereference those parts without a check, so the tests in
// PrintText and PrintIgd must stay ahead of the calls. Prose goes through Wrapped, while
// PrintLines leaves its command and configuration lines unbroken, however long.
constexpr size_t kColumns = 100;

// Writes Text after Lead, broken at blanks so that no line passes the column limit; the lines
// after the first are indented by Hang blanks.
// What a file says reaches the terminal escaped (cli::Printable).
void Wrapped(std::ostream &Out, const std::string &Lead, const std::string &Text, size_t Hang) {
  std::istringstream Words(cli::Printable(Text));
  std::string Line = Lead;
  bool Empty = true;
  for (std::string Word; Words >> Word;) {
    if (!Empty && Line.size() + 1 + Word.size() > kColumns) {
      Out << Line << "\n";
      Line = std::string(Hang, ' ');
      Empty = true;
    }
    Line += (Empty ? "" : " ") + Word;
    Empty = false;
  }
  Out << Line << "\n";
}

void Fact(std::ostream &Out, const std::string &Name, const std::string &Text) {
  Wrapped(Out, "  " + Name + ": ", Text, 4);
}

std::string ClassName(uint32_t ClassCode) {
  // The shift drops the programming interface byte: 0x030000 becomes 0x0300.
  switch (ClassCode >> 8) {
  case 0x0300:
    return "VGA compatible controller";
  case 0x0302:
    return "3D controller";
  case 0x0380:
    return "Display controller";
  default:
    return "display controller";
  }
}

std::string DriverText(const PciFunction &Function) {
  if (!Function.DriverError.empty()) {
    return "unknown (" + Function.DriverError + ")";
  }
  return Function.Driver.empty() ? "none" : Function.Driver;
}

void PrintDisplays(const HostRecord &Record, std::ostream &Out) {
  Out << "Intel display controllers:" << (Record.Host.Displays.empty() ? " none\n" : "\n");
  for (const PciFunction &One : Record.Host.Displays) {
    std::string Line = One.Address + " [" + DeviceIds(One) + "] class " + ClassText(One.Class) +
                       ", " + ClassName(One.Class) + ", driver " + DriverText(One);
    if (!One.PhysicalFunction.empty()) {
      Line += ", an SR-IOV virtual function of " + One.PhysicalFunction;
    }
    Wrapped(Out, "  ", Line, 4);
  }
}

void PrintQemuFacts(const HostRecord &Record, std::ostream &Out) {
  const Assessment &Judged = Record.Judged;
  const std::string Qemu = "QEMU " + Judged.Rules->Text();
  Fact(Out, "generation",
       (Judged.Generation ? std::to_string(*Judged.Generation) : std::string("unknown")) + " (" +
           Judged.GenerationNote + ")");
  Fact(Out, "BDSM",
       Judged.BdsmRegister
           ? cli::Hex(*Judged.BdsmRegister) +
                 (*Judged.BdsmRegister == IGD_BDSM_OFFSET ? " (32 bits)" : " (64 bits)") +
                 ", emulated by " + Qemu
           : "none emulated by " + Qemu);
  std::string Stolen =
      (Judged.StolenSizePublished ? "published (" : "not published (") + Judged.StolenNote + ")";
  Stolen += Judged.StolenInputs.empty() ? "" : ": " + Judged.StolenInputs;
  Fact(Out, "stolen size", Stolen);
  Fact(Out, "legacy mode", Judged.LegacyText);
}

void PrintIgd(const HostRecord &Record, std::ostream &Out) {
  const HostFacts &Host = Record.Host;
  const PciFunction &Igd = *Host.Igd;
  Out << "IGD " << Igd.Address << ":\n";
  if (Record.Judged.Rules) {
    PrintQemuFacts(Record, Out);
  } else {
    Fact(Out, "QEMU's rules", "unknown, so generation, BDSM, stolen size and legacy mode too");
  }
  Fact(Out, "driver", DriverText(Igd));
  std::string Iommu = Host.IommuOn ? "on" : "off";
  if (Igd.IommuGroup) {
    Iommu += ", group " + std::to_string(*Igd.IommuGroup) + ": ";
    const std::string Members = cli::Joined(Host.GroupMembers, ", ");
    Iommu += Host.GroupMembers.size() == 1 ? Members + " alone" : Members;
  }
  Fact(Out, "IOMMU", Iommu);
  Fact(Out, "OpRegion", DescribeOpRegion(Host.OpRegion));
  for (const HostCheck &Check : Record.Judged.Checks) {
    Fact(Out, Check.Name, Check.Finding);
  }
  std::string Options = cli::Joined(Record.Judged.KernelOptionsSet, " ");
  Options = Options.empty() ? "none of those that matter" : Options;
  const std::string Missing = cli::Joined(Record.Judged.KernelOptionsMissing, " ");
  // Either of the console's options missing matters only where the host's console uses the IGD.
  const bool Console = Missing.find("video=") != std::string::npos ||
                       Missing.find("initcall_blacklist=") != std::string::npos;
  Fact(Out, "kernel options",
       Options + (Missing.empty() ? "" : "; not set: " + Missing) +
           (Console ? " (video=efifb:off initcall_blacklist=sysfb_init keep the host's console "
                      "off the IGD)"
                    : ""));
}

void PrintLines(const PassthroughLines &Lines, std::ostream &Out) {
  const std::string Args = Lines.QemuArgs;
  const size_t Device = Args.find(" -device ");
  Out << "QEMU (with OVMF, the disks and -serial stdio besides, as in the user guide):\n"
      << "  qemu-system-x86_64 " << Args.substr(0, Device) << " \\\n"
      << "    " << Args.substr(Device + 1) << "\n";
  Out << "libvirt (a whole domain: check --libvirt-xml FILE writes it, for virsh define FILE):\n";
  for (const std::string &Line : Lines.Libvirt) {
    Out << "  " << Line << "\n";
  }
  Out << "Proxmox VE (/etc/pve/qemu-server/VMID.conf, igd.rom in /usr/share/kvm/):\n";
  for (const std::string &Line : Lines.Proxmox) {
    Out << "  " << Line << "\n";
  }
}

} // namespace

void PrintText(const HostRecord &Record, std::ostream &Out) {
  const Assessment &Judged = Record.Judged;
  const std::string Qemu =
      Record.Qemu.Version ? Record.Qemu.VersionText + " (" + Record.Qemu.From + ")" : "unknown";
  Wrapped(Out, "QEMU: ", Qemu + (Judged.RulesNote.empty() ? "" : "; " + Judged.RulesNote), 4);
  Wrapped(Out, "Linux: ", Record.Host.KernelRelease.empty() ? "unknown" : Record.Host.KernelRelease,
          4);
  PrintDisplays(Record, Out);
  if (Record.Host.Igd) {
    PrintIgd(Record, Out);
  }
  if (const std::optional<RomCheck> &Rom = Record.Host.Rom) {
    Out << "ROM " << cli::Printable(Rom->File) << ":\n";
    for (const std::string &Finding : Rom->Findings) {
      Wrapped(Out, "  ", Finding, 4);
    }
    for (const std::string &Fault : Rom->Faults) {
      Wrapped(Out, "  fault: ", Fault, 4);
    }
  }
  // A refusal that a fact above already gives is not told twice.
  const std::string Told =
      DescribeOpRegion(Record.Host.OpRegion) + "\n" + Judged.LegacyReason + "\n" + Judged.Verdict;
  for (const std::string &Refusal : Record.Host.Unreadable) {
    if (Told.find(Refusal) == std::string::npos) {
      Wrapped(Out, "unreadable: ", Refusal, 4);
    }
  }
  Wrapped(Out, "verdict: ", Judged.Verdict, 4);
  if (!Judged.Steps.empty()) {
    Out << "steps:\n";
  }
  for (size_t Index = 0; Index < Judged.Steps.size(); Index++) {
    Wrapped(Out, "  " + std::to_string(Index + 1) + ". ", Judged.Steps[Index], 5);
  }
  if (!Judged.LinesNote.empty()) {
    Wrapped(Out, "note: ", Judged.LinesNote, 4);
  }
  if (Judged.Lines) {
    PrintLines(*Judged.Lines, Out);
  }
}

} // namespace igdhost
