// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/IgdHost.h"

#include "cli/CommandLine.h"
#include "cli/Files.h"
#include "cli/Text.h"
#include "igd-host/Assessment.h"
#include "igd-host/HostReader.h"
#include "igd-host/JsonReport.h"
#include "igd-host/OpRegionCommand.h"
#include "igd-host/QemuVersion.h"
#include "igd-host/RomCheck.h"
#include "igd-host/TextReport.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace igdhost {
namespace {

// Turns one igd-host command line into an exit status. RunIgdHost parses the words, lets the
// standard answers and Mismatch end the run early, checks that the root is a directory, and then
// goes either to WritePublishedOpRegion or to Check. Check gathers one HostRecord, has it judged
// and prints it as text or JSON. Mismatch has to run before the commands, which dereference option
// values on the strength of its checks.
constexpr int kExitFailed = 1;

constexpr const char *kUsage =
    "usage: igd-host check [--json] [--root DIR] [--qemu PATH | --qemu-version X.Y]\n"
    "                      [--libvirt-xml FILE] [--rom FILE]\n"
    "       igd-host opregion -o FILE [--root DIR]\n"
    "       igd-host --help | --version\n";

constexpr const char *kHelp =
    "Tells what QEMU will hand a VM of this host's Intel IGD (0000:00:02.0), reading the host\n"
    "through its files only (sysfs, procfs, i915's debugfs, /dev/vfio).\n"
    "\n"
    "  check            the Intel display controllers; for the IGD, its generation as the QEMU\n"
    "                   classes it, the stolen-memory register QEMU emulates, whether QEMU\n"
    "                   publishes the stolen size, whether legacy mode is possible, the driver,\n"
    "                   the IOMMU group, how the OpRegion can be read and the kernel options\n"
    "                   that matter; then a verdict, the steps left, and the QEMU, libvirt and\n"
    "                   Proxmox VE lines for this host\n"
    "  --json           the same as one JSON object\n"
    "  --rom FILE       check the ROM for this IGD: its PCI data structures name the IGD,\n"
    "                   Quorvel and Vantrel come before the GOP driver, every image is x64\n"
    "                   EFI, and the ROM BAR QEMU maps for it\n"
    "  --libvirt-xml FILE  write the libvirt domain of the lines to FILE, for virsh define\n"
    "                   FILE (- for standard output; the report then goes to standard error)\n"
    "  opregion -o FILE write the OpRegion as QEMU will publish it (etc/igd-opregion), byte for\n"
    "                   byte as Linux's vfio exposes it: from i915's debugfs while i915 drives\n"
    "                   the IGD, or through the vfio device once vfio-pci does (- for standard\n"
    "                   output); igd-dryrun FILE then judges it\n"
    "  --root DIR       read DIR as the host's / (a copy, or a made-up tree); igd-host reads\n"
    "                   its files only and runs none of its programs: the QEMU release then\n"
    "                   comes from --qemu-version, --qemu or the tree's package records\n"
    "                   (var/lib/dpkg/status: qemu-system-x86, pve-qemu-kvm)\n"
    "  --qemu PATH      a QEMU program of the running host to ask for its version (without\n"
    "                   --root: qemu-system-x86_64 on PATH, else /usr/bin/kvm)\n"
    "  --qemu-version X.Y  the QEMU release to judge for, instead of asking one; igd-host\n"
    "                   knows the rules of every release from 6.2 to 11.2 and says which\n"
    "                   were inferred, and for one that does not serve the IGD, the first\n"
    "                   that does\n"
    "\n"
    "check's verdict is ready, not ready, not served or cannot tell (the JSON's \"verdict\":\n"
    "ready, not-ready, not-served, cannot-tell). check exits with 0 when it is ready: the IGD\n"
    "can be passed through as it stands and that QEMU serves it; 1 when not. opregion exits\n"
    "with 0 when the file was written, 1 when not; both with 2 for a wrong command line.\n";

constexpr cli::Option kOptions[] = {{"--json", false},       {"--root"},        {"--qemu"},
                                    {"--qemu-version"},      {"--libvirt-xml"}, {"--rom"},
                                    {"--output", true, "-o"}};

constexpr cli::ToolUsage kTool = {"igd-host", kUsage, kHelp};

// Why the options do not fit the command, or nothing when they do.
std::optional<std::string> WhyOptionsMisfit(const cli::Arguments &Words,
                                            const std::string &Command) {
  if (Command != "check" && Command != "opregion") {
    return "unknown command " + Command + " (check or opregion)";
  }
  if (Words.Operands.size() > 1) {
    return Command + " takes no operand " + Words.Operands[1];
  }
  if (Command == "opregion") {
    for (const char *Option : {"--json", "--qemu", "--qemu-version", "--libvirt-xml", "--rom"}) {
      if (Words.Has(Option)) {
        return std::string(Option) + " goes with check";
      }
    }
    if (!Words.Has("--output")) {
      return "opregion needs -o FILE";
    }
    return std::nullopt;
  }
  if (Words.Has("--output")) {
    return "-o goes with opregion";
  }
  if (Words.Has("--qemu") && Words.Has("--qemu-version")) {
    return "give --qemu or --qemu-version, not both";
  }
  if (Words.Has("--qemu-version") && !ParseQemuVersion(*Words.Value("--qemu-version"))) {
    return "--qemu-version takes a release such as 10.1 or 10.1.2";
  }
  return std::nullopt;
}

// The libvirt domain of the lines, for --libvirt-xml; false, with the reason on Err, when
// there are none or the file cannot be written.
bool WriteDomain(const HostRecord &Record, const std::string &File, std::ostream &Err) {
  if (!Record.Judged.Lines) {
    Err << "igd-host: no libvirt domain to write to " << cli::OutputName(File) << ": "
        << cli::Printable(Record.Judged.Verdict) << "\n";
    return false;
  }
  std::string Domain;
  for (const std::string &Line : Record.Judged.Lines->Libvirt) {
    Domain += Line + "\n";
  }
  result::Result<void> Written =
      cli::WriteOutput(File, std::vector<uint8_t>(Domain.begin(), Domain.end()));
  if (!Written) {
    Err << "igd-host: " << Written.Reason() << "\n";
  }
  return Written.Ok();
}

int Check(const cli::Arguments &Words, const RootFiles &Root, const std::string &RootName,
          const Environment &Host, std::ostream &Out, std::ostream &Err) {
  HostRecord Record;
  Record.Root = RootName;
  Record.Host = ReadHost(Root);
  LimitOpRegionToKernel(Record.Host);
  if (std::optional<std::string> Rom = Words.Value("--rom")) {
    Record.Host.Rom = CheckRom(*Rom, Record.Host.Igd);
  }
  Record.Qemu = FindQemu(Root,
                         {Words.Value("--qemu-version").value_or(""),
                          Words.Value("--qemu").value_or(""), Words.Has("--root")},
                         Host.SearchPath);
  Record.Judged = Assess(Record.Host, Record.Qemu);
  // With the domain on standard output, the report gives way to it, as opregion's does.
  std::ostream &Report = Words.Value("--libvirt-xml") == cli::kStandardStream ? Err : Out;
  if (Words.Has("--json")) {
    PrintJson(Record, Report);
  } else {
    PrintText(Record, Report);
  }
  // The report stands whether or not the domain could be written.
  if (Words.Has("--libvirt-xml") && !WriteDomain(Record, *Words.Value("--libvirt-xml"), Err)) {
    return kExitFailed;
  }
  return Record.Judged.Ready() ? 0 : kExitFailed;
}

} // namespace

int RunIgdHost(const std::vector<std::string> &Args, const Environment &Host, std::ostream &Out,
               std::ostream &Err) {
  cli::Arguments Words = cli::Parse(Args, kOptions);
  if (std::optional<int> Answered = cli::StandardAnswer(kTool, Words, Out, Err)) {
    return *Answered;
  }
  if (Words.Operands.empty()) {
    return cli::UsageError(kTool, "give a command: check or opregion", Err);
  }
  const std::string Command = Words.Operands[0];
  if (std::optional<std::string> Wrong = WhyOptionsMisfit(Words, Command)) {
    return cli::UsageError(kTool, *Wrong, Err);
  }
  const std::string RootName = Words.Value("--root").value_or("/");
  struct stat Status = {};
  const int Reason = stat(RootName.c_str(), &Status) != 0 ? errno
                     : S_ISDIR(Status.st_mode)            ? 0
                                                          : ENOTDIR;
  if (Reason != 0) {
    Err << "igd-host: cannot read " << RootName << ": " << std::strerror(Reason) << "\n";
    return kExitFailed;
  }
  const RootFiles Root(RootName);
  if (Command == "opregion") {
    const std::string Output = *Words.Value("--output");
    return WritePublishedOpRegion(Root, Host.Vfio, Output,
                                  Output == cli::kStandardStream ? Err : Out, Err);
  }
  return Check(Words, Root, RootName, Host, Out, Err);
}

} // namespace igdhost
