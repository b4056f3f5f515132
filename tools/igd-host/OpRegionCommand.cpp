// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/OpRegionCommand.h"

#include "cli/Files.h"
#include "cli/Text.h"
#include "igd-host/HostReader.h"
#include "igd-host/I915Debugfs.h"
#include "igd-host/PublishedOpRegion.h"
#include "igd-host/VfioOpRegion.h"

namespace igdhost {
namespace {

// Reads the IGD's OpRegion from whichever place its driver allows and writes it out in the form
// QEMU publishes. Gather picks the debugfs or the vfio reader by the driver's name, and each
// returns its bytes, origin and warnings, or an error, in a Gathered. WritePublishedOpRegion tests
// that Error before it uses the rest, then writes the file and reports last.
struct Gathered {
  std::vector<uint8_t> Bytes;
  std::string From;   // where the bytes came from, for the report
  std::string Layout; // how they were put together, when igd-host did it
  std::vector<std::string> Warnings;
  std::string Error;
};

Gathered FromDebugfs(const RootFiles &Root, const PciFunction &Igd) {
  Gathered Got;
  I915Debugfs Found = FindI915Debugfs(Root, Igd.Address);
  if (Found.Dir.empty()) {
    Got.Error = "cannot read the OpRegion through i915's debugfs: " + Found.Why;
    return Got;
  }
  std::string Error;
  std::optional<std::vector<uint8_t>> OpRegion =
      Root.Bytes(Found.Dir + "/i915_opregion", kI915OpRegionFile, Error);
  std::optional<std::vector<uint8_t>> Vbt;
  if (OpRegion) {
    Vbt = Root.Bytes(Found.Dir + "/i915_vbt", kI915VbtFile, Error);
  }
  if (!OpRegion || !Vbt) {
    Got.Error = Error;
    return Got;
  }
  PublishedOpRegion Published = FromI915Debugfs(*OpRegion, *Vbt);
  Got.Bytes = std::move(Published.Bytes);
  Got.Warnings = std::move(Published.Warnings);
  Got.Error = Published.Error;
  Got.From = "i915's debugfs (" + Found.Dir + ")";
  Got.Layout = ", laid out as Linux's vfio exposes them";
  return Got;
}

Gathered FromVfio(const RootFiles &Root, VfioKernel &Vfio, const PciFunction &Igd) {
  Gathered Got;
  if (!Igd.IommuGroup) {
    Got.Error = "cannot read the OpRegion through vfio: the IGD has no IOMMU group";
    return Got;
  }
  const std::string Group = "/dev/vfio/" + std::to_string(*Igd.IommuGroup);
  if (std::optional<std::string> Problem = WhyGroupFileCannotServe(Root, Group)) {
    Got.Error = "cannot read the OpRegion through vfio: " + *Problem;
    return Got;
  }
  const bool StandIn = IsStandInGroup(Root, Group);
  result::Result<std::vector<uint8_t>> Read =
      StandIn ? ReadStandInOpRegion(Root, Group)
              : ReadOpRegionThroughVfio(Vfio, Root, *Igd.IommuGroup, Igd.Address);
  if (Read) {
    Got.Bytes = std::move(Read).Value();
  } else {
    Got.Error = "cannot read the OpRegion through vfio: " + Read.Reason();
  }
  Got.From = StandIn ? "the stand-in for the vfio device (" + Group + ") of the tree"
                     : "the vfio device (" + Group + "), as QEMU reads it";
  return Got;
}

Gathered Gather(const RootFiles &Root, VfioKernel &Vfio, const PciFunction &Igd) {
  if (Igd.Driver == "i915") {
    return FromDebugfs(Root, Igd);
  }
  if (Igd.Driver == "vfio-pci") {
    return FromVfio(Root, Vfio, Igd);
  }
  Gathered None;
  if (!Igd.DriverError.empty()) {
    None.Error = "the IGD's driver is unknown: " + Igd.DriverError;
    return None;
  }
  None.Error = (Igd.Driver.empty() ? std::string("no driver") : Igd.Driver) +
               " drives the IGD: igd-host reads the OpRegion through i915's debugfs or through "
               "vfio-pci";
  return None;
}

} // namespace

int WritePublishedOpRegion(const RootFiles &Root, VfioKernel &Vfio, const std::string &Output,
                           std::ostream &Out, std::ostream &Err) {
  const HostFacts Host = ReadHost(Root);
  if (!Host.Igd) {
    Err << "igd-host: no Intel display controller at " << kIgdAddress << "\n";
    return 1;
  }
  Gathered Got = Gather(Root, Vfio, *Host.Igd);
  if (!Got.Error.empty()) {
    Err << "igd-host: " << cli::Printable(Got.Error) << "\n";
    return 1;
  }
  for (const std::string &Warning : Got.Warnings) {
    Err << "igd-host: warning: " << cli::Printable(Warning) << "\n";
  }
  if (result::Result<void> Written = cli::WriteOutput(Output, Got.Bytes); !Written) {
    Err << "igd-host: " << Written.Reason() << "\n";
    return 1;
  }
  Out << "igd-host: read the OpRegion of " << Host.Igd->Address << " from "
      << cli::Printable(Got.From) << "\n"
      << "igd-host: wrote " << cli::OutputName(Output) << ", " << Got.Bytes.size()
      << " bytes as QEMU publishes them (etc/igd-opregion)\n"
      << "igd-host: " << DescribePublished(Got.Bytes) << Got.Layout << "\n"
      << "igd-host: check it with igd-dryrun --device " << cli::Hex(Host.Igd->Device, 4).substr(2)
      << " " << (Output == cli::kStandardStream ? "FILE" : Output)
      << ", with the --qemu-version and --bdsm-size that igd-host check gives\n";
  return 0;
}

} // namespace igdhost
