// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/HostTraps.h"

#include "cli/Numbers.h"
#include "cli/Text.h"

namespace igdhost {
namespace {

// Judges the platform around the IGD from facts already gathered, and reads no files itself.
// CheckPlatform runs five independent checks and returns their results in a fixed order, or an
// empty list when the host has no IGD. Each check starts from Named with Trap and Blocks false, so
// an early return reports a finding without raising an alarm. Trap marks what breaks or limits
// passthrough and comes with a Step; Blocks is added where the IGD cannot be passed through until
// that step is done. Where the framebuffer or the address widths are unknown, the finding says so
// and no trap is set.
constexpr uint32_t kClassHostBridge = 0x0600;
constexpr uint32_t kClassIsaBridge = 0x0601;

HostCheck Named(const char *Name, const char *Key) {
  HostCheck Check;
  Check.Name = Name;
  Check.Key = Key;
  return Check;
}

std::string RangeText(const AddressRange &Range) {
  return cli::Hex(Range.Start) + "-" + cli::Hex(Range.End);
}

HostCheck BootFramebuffer(const PlatformFacts &Platform) {
  HostCheck Check = Named("boot framebuffer", "boot_framebuffer");
  if (!Platform.Bar2) {
    Check.Finding = "cannot tell: the IGD's resource file gives no BAR2";
    return Check;
  }
  const std::string Bar = "the IGD's BAR2 (" + RangeText(*Platform.Bar2) + ")";
  // Has to come before the loop: an unreadable or zeroed /proc/iomem offers no framebuffer address
  // to compare, and the check would end in "none" without having seen anything.
  if (!Platform.IomemRead || Platform.IomemHidden) {
    Check.Finding = "cannot tell: " + std::string(Platform.IomemRead
                                                      ? "/proc/iomem shows its addresses to root "
                                                        "only (igd-host reads it as root)"
                                                      : "/proc/iomem cannot be read");
    return Check;
  }
  for (const IomemEntry &Entry : Platform.Framebuffers) {
    // Both ranges include their last byte, hence <= and >=. With BAR2 at
    // 0x4000000000-0x400fffffff, a framebuffer at 0x4000000000-0x40007e8fff overlaps, and one that
    // ends at 0x3fffffffff does not. A partial overlap is enough, and the first entry that
    // overlaps decides.
    if (Entry.Range.Start <= Platform.Bar2->End && Entry.Range.End >= Platform.Bar2->Start) {
      Check.Finding = Entry.Name + " at " + RangeText(Entry.Range) + " lies in " + Bar +
                      ": the host's boot framebuffer still claims the IGD's aperture, and QEMU "
                      "cannot reserve it or the guest stays black";
      Check.Trap = true;
      Check.Blocks = true;
      Check.Step = "free the IGD's aperture from the host's boot framebuffer (" + Entry.Name +
                   "): add video=efifb:off initcall_blacklist=sysfb_init to the kernel command "
                   "line and reboot";
      return Check;
    }
  }
  Check.Finding = "none in " + Bar;
  return Check;
}

// Linux's vfio reads the host bridge and the ISA bridge for an Intel IGD and refuses the IGD
// where either is missing or another vendor's.
std::string ChipsetFault(const ChipsetFunction &Function, uint32_t Class, const char *What) {
  // Cuts the "0000:" domain, so "0000:00:1f.0" is reported as "00:1f.0". The address must have at
  // least five characters, or substr throws; the defaults in PlatformFacts do.
  const std::string Where = Function.Address.substr(5);
  if (!Function.Present) {
    return "no device at " + Where + ", where vfio looks for the Intel " + What;
  }
  // The shift drops the programming interface and leaves class and subclass: 0x060100 becomes
  // 0x0601, an ISA bridge.
  if (Function.Vendor != cli::kIntelVendorId || (Function.Class >> 8) != Class) {
    return Where + " is " + cli::Hex(Function.Vendor, 4).substr(2) + ":" +
           cli::Hex(Function.Device, 4).substr(2) + " class " + cli::Hex(Function.Class, 6) +
           ", not an Intel " + What + " (class " + cli::Hex(Class, 4) + ")";
  }
  return {};
}

HostCheck Chipset(const PlatformFacts &Platform) {
  HostCheck Check = Named("chipset", "chipset");
  std::vector<std::string> Faults;
  // Both bridges are looked at before anything is reported, so a host that fails on both gets the
  // two faults in one finding. An empty string from ChipsetFault means the bridge is as vfio needs
  // it.
  for (const std::string &Fault :
       {ChipsetFault(Platform.HostBridge, kClassHostBridge, "host bridge"),
        ChipsetFault(Platform.IsaBridge, kClassIsaBridge, "ISA bridge")}) {
    if (!Fault.empty()) {
      Faults.push_back(Fault);
    }
  }
  if (Faults.empty()) {
    Check.Finding = "an Intel host bridge at 00:00.0 and an Intel ISA bridge at 00:1f.0, as "
                    "vfio needs them";
    return Check;
  }
  Check.Finding = cli::Joined(Faults, "; ") +
                  ": Linux's vfio then refuses to open the IGD (\"Failed to setup Intel IGD "
                  "regions\")";
  Check.Trap = true;
  Check.Blocks = true;
  Check.Step = "pass the IGD through from the machine's own host, whose chipset vfio reads (not "
               "from a VM or a board whose bridges sit elsewhere)";
  return Check;
}

HostCheck IommuWidth(const PlatformFacts &Platform) {
  HostCheck Check = Named("IOMMU width", "iommu_width");
  if (!Platform.IommuAddressBits || !Platform.CpuAddressBits) {
    Check.Finding = std::string("cannot tell: ") +
                    (Platform.IommuAddressBits ? "/proc/cpuinfo gives no address sizes"
                                               : "no Intel IOMMU's capability register or DMAR "
                                                 "table to read");
    return Check;
  }
  const std::string Iommu = std::to_string(*Platform.IommuAddressBits);
  const std::string Cpu = std::to_string(*Platform.CpuAddressBits);
  Check.Finding = "the IOMMU maps " + Iommu + " address bits (" + Platform.IommuBitsFrom +
                  "), the CPU has " + Cpu + " physical bits";
  // Equal widths are enough. An IOMMU of 39 bits passes beside a CPU of 39; beside a CPU of 46 it
  // is a trap, and the step then limits the guest to 39.
  if (*Platform.IommuAddressBits >= *Platform.CpuAddressBits) {
    return Check;
  }
  Check.Finding += ": a guest given the CPU's " + Cpu +
                   " bits places memory or BARs where the IOMMU cannot map them, and QEMU stops "
                   "with \"vfio_container_dma_map ... -22\"";
  // Blocks stays false, because a guest held to the narrower width can still be given the IGD.
  Check.Trap = true;
  Check.Step = "hold the guest to the IOMMU's " + Iommu +
               " bits: -cpu host,host-phys-bits=on,host-phys-bits-limit=" + Iommu +
               " (libvirt: <maxphysaddr mode='emulate' bits='" + Iommu +
               "'/> in <cpu>; Proxmox VE: cpu: host,phys-bits=" + Iommu + "), or a smaller guest";
  return Check;
}

// Takes the whole HostFacts because it needs Host.Igd, which it dereferences without a test: the
// caller must have made sure that there is one. An IGD that is itself a virtual function blocks
// passthrough and is handled first; an IGD that merely has virtual functions can still be passed,
// so that case is a trap without Blocks.
HostCheck VirtualFunctions(const HostFacts &Host) {
  HostCheck Check = Named("virtual functions", "virtual_functions");
  const PlatformFacts &Platform = Host.Platform;
  if (!Host.Igd->PhysicalFunction.empty()) {
    Check.Finding = Host.Igd->Address + " is itself an SR-IOV virtual function of " +
                    Host.Igd->PhysicalFunction;
    Check.Trap = true;
    Check.Blocks = true;
    Check.Step = "pass the physical IGD for a display; a virtual function needs none of "
                 "Quorvel, Vantrel and a GOP driver";
    return Check;
  }
  if (Platform.VirtualFunctions.empty()) {
    Check.Finding = "none";
    return Check;
  }
  Check.Finding = cli::Joined(Platform.VirtualFunctions, ", ") +
                  ": SR-IOV virtual functions of the IGD. A virtual function has ASLS 0, no "
                  "OpRegion and no display outputs: it needs neither Quorvel, Vantrel nor a GOP "
                  "driver, and its guest is reached over RDP or a USB display";
  Check.Trap = true;
  Check.Step = "pass the IGD itself (00:02.0) for a display, with the lines below; a virtual "
               "function goes to a VM without the ROM and with x-igd-opregion=off";
  return Check;
}

HostCheck ResetMethod(const PlatformFacts &Platform) {
  HostCheck Check = Named("reset method", "reset_method");
  if (!Platform.ResetMethod) {
    Check.Finding = "not reported (Linux before 5.15 has no reset_method file)";
    return Check;
  }
  // No value and an empty value differ: without the file nothing is known and no trap is set,
  // while an empty file means that the kernel has no way to reset the IGD. That does not stop a VM
  // from starting, so Blocks stays false.
  if (Platform.ResetMethod->empty()) {
    Check.Finding = "none: Linux cannot reset the IGD when a VM stops, and hosts hang or lose "
                    "the IGD then (the user guide's troubleshooting)";
    Check.Trap = true;
    Check.Step = "expect to reboot the host after the VM stops, or keep the VM running";
    return Check;
  }
  Check.Finding = *Platform.ResetMethod +
                  " (what Linux tries, in order, when a VM stops; see the user guide's "
                  "troubleshooting where the host hangs or loses the IGD then)";
  return Check;
}

} // namespace

std::vector<HostCheck> CheckPlatform(const HostFacts &Host) {
  // This guard is what lets VirtualFunctions dereference Host.Igd.
  if (!Host.Igd) {
    return {};
  }
  const PlatformFacts &Platform = Host.Platform;
  return {BootFramebuffer(Platform), Chipset(Platform), IommuWidth(Platform),
          VirtualFunctions(Host), ResetMethod(Platform)};
}

} // namespace igdhost
