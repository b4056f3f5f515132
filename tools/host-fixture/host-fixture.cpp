// SPDX-License-Identifier: BSD-2-Clause
// host-fixture NAME DIR: writes a made-up host into DIR (an empty or new directory) for
// igd-host --root DIR, for the user guide's examples and for trying the tool without an IGD.
// host-fixture --list names the hosts.
#include "cli/CommandLine.h"
#include "fixtures/HostTree.h"
#include "fixtures/OpRegionBuilder.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>

namespace {

using fixtures::HostSpec;

// A generation 12 IGD whose OpRegion 2.1 carries a raw VBT right after its 8 KiB, as i915's
// debugfs gives it: the 8 KiB, and the raw VBT that i915 took.
HostSpec RawVbtOnI915() {
  HostSpec Spec;
  Spec.Functions[0].Device = 0x4680;
  std::vector<uint8_t> Region = fixtures::MakeRawOpRegion(0x2000, 0x1800);
  Spec.I915Vbt.assign(Region.begin() + 0x2000, Region.end());
  Region.resize(0x2000);
  Spec.I915OpRegion = Region;
  return Spec;
}

HostSpec VfioBound(uint16_t Device) {
  HostSpec Spec;
  Spec.Functions[0].Device = Device;
  Spec.Functions[0].Driver = "vfio-pci";
  return Spec;
}

// The traps of real set-ups, each on a generation 12 IGD that is otherwise ready.
HostSpec BootFramebuffer() {
  HostSpec Spec = VfioBound(0x4680);
  Spec.BootFramebuffer = "BOOTFB";
  return Spec;
}

HostSpec NoIsaBridge() {
  HostSpec Spec = VfioBound(0x4680);
  Spec.Chipset.pop_back();
  return Spec;
}

HostSpec NarrowIommu() {
  HostSpec Spec = VfioBound(0x4680);
  Spec.CpuAddressBits = 46;
  return Spec;
}

// Raptor Lake's IGD on i915 with two SR-IOV virtual functions enabled.
HostSpec VirtualFunctions() {
  HostSpec Spec;
  Spec.Functions[0].Device = 0xA7A0;
  for (const char *Address : {"0000:00:02.1", "0000:00:02.2"}) {
    Spec.Functions.push_back({Address, 0x8086, 0xA7A0, 0x030000, "",
                              static_cast<unsigned>(Spec.Functions.size() + 1), "0000:00:02.0",
                              std::nullopt});
  }
  return Spec;
}

HostSpec NoReset() {
  HostSpec Spec = VfioBound(0x4680);
  Spec.ResetMethod = "";
  return Spec;
}

const std::map<std::string, std::function<HostSpec()>> kHosts = {
    {"gen9-i915", [] { return HostSpec{}; }},
    {"gen9-vfio", [] { return VfioBound(0x3E92); }},
    {"gen12-i915-raw-vbt", RawVbtOnI915},
    {"gen12-vfio", [] { return VfioBound(0x4680); }},
    {"gen12-boot-framebuffer", BootFramebuffer},
    {"gen12-no-isa-bridge", NoIsaBridge},
    {"gen12-narrow-iommu", NarrowIommu},
    {"gen12-sriov", VirtualFunctions},
    {"gen12-no-reset", NoReset},
};

constexpr cli::ToolUsage kTool = {
    "host-fixture",
    "usage: host-fixture NAME DIR\n"
    "       host-fixture --list | --help | --version\n",
    "Writes a made-up host into DIR (a new or empty directory): the sysfs, procfs and debugfs\n"
    "files of a host with an Intel IGD, for igd-host --root DIR, to try igd-host without an\n"
    "IGD. --list names the hosts: gen9 and gen12 IGDs on i915 or vfio-pci, and gen12 hosts\n"
    "with one trap each (a boot framebuffer in the aperture, no ISA bridge, an IOMMU narrower\n"
    "than the CPU, SR-IOV virtual functions, no reset method). On the vfio hosts a regular\n"
    "file at /dev/vfio/N stands in for the vfio device: it holds the OpRegion region's bytes.\n"};

constexpr cli::Option kOptions[] = {{"--list", false}};

} // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> Words(argv + 1, argv + argc);
  const cli::Arguments Line = cli::Parse(Words, kOptions);
  if (std::optional<int> Answer = cli::StandardAnswer(kTool, Line, std::cout, std::cerr)) {
    return *Answer;
  }
  const std::vector<std::string> &Args = Line.Operands;
  if (Line.Has("--list")) {
    if (!Args.empty()) {
      return cli::UsageError(kTool, "--list takes no operand", std::cerr);
    }
    for (const auto &[Name, Make] : kHosts) {
      std::cout << Name << "\n";
    }
    return 0;
  }
  if (Args.size() != 2) {
    return cli::UsageError(kTool, "name a host and a directory", std::cerr);
  }
  if (kHosts.count(Args[0]) == 0) {
    return cli::UsageError(kTool, "no host is called " + Args[0] + " (--list names them)",
                           std::cerr);
  }
  std::error_code Error;
  if (std::filesystem::exists(Args[1]) && !std::filesystem::is_empty(Args[1], Error)) {
    std::cerr << "host-fixture: " << Args[1] << " is not empty\n";
    return 1;
  }
  try {
    fixtures::MakeHostTree(Args[1], kHosts.at(Args[0])());
  } catch (const std::exception &Failure) {
    std::cerr << "host-fixture: " << Failure.what() << "\n";
    return 1;
  }
  return 0;
}
