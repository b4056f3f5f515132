// SPDX-License-Identifier: BSD-2-Clause
// What igd-host found on the host and what it makes of it for one QEMU: one record, which both
// the text and the JSON output print.
#pragma once

#include "igd-host/QemuRules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace igdhost {

constexpr const char *kIgdAddress = "0000:00:02.0";

struct PciFunction {
  std::string Address; // "0000:00:02.0"
  uint16_t Vendor = 0;
  uint16_t Device = 0;
  uint32_t Class = 0;
  std::string Driver;      // the bound driver's name; empty when none is bound
  std::string DriverError; // why the driver link leads nowhere; Driver is then empty
  std::optional<unsigned> IommuGroup;
  std::string PhysicalFunction; // the parent's address, for an SR-IOV virtual function
  std::optional<uint16_t> Ggc;  // configuration offset 0x50, when the config file reaches it
  std::string GgcProblem;       // why it is not known
};

// How the host's OpRegion can be read: through i915's debugfs files or the vfio device.
struct OpRegionAccess {
  std::string Source; // "debugfs", "vfio", or empty when it cannot be read now
  std::string Where;  // the debugfs directory or the vfio group file, as the host names it
  std::string Why;    // why it cannot be read, when it cannot
  // The header of i915_opregion, when debugfs could be read.
  std::optional<uint16_t> Version; // major in the high byte: 0x0201 is 2.1
  uint64_t Rvda = 0;
  uint32_t Rvds = 0;
  std::optional<uint64_t> I915VbtSize;

  bool NamesRawVbt() const { return Version && *Version >= 0x0200 && Rvda != 0 && Rvds != 0; }
};

// A function of the chipset that Linux's vfio reads for an Intel IGD: the host bridge at 00:00.0
// and the ISA (LPC) bridge at 00:1f.0.
struct ChipsetFunction {
  std::string Address;
  bool Present = false;
  uint16_t Vendor = 0;
  uint16_t Device = 0;
  uint32_t Class = 0;
};

struct AddressRange {
  uint64_t Start = 0;
  uint64_t End = 0; // inclusive, as /proc/iomem and sysfs write it
};

struct IomemEntry {
  std::string Name; // "BOOTFB"
  AddressRange Range;
};

// What of the platform around the IGD breaks passthrough, as the host's files show it.
struct PlatformFacts {
  ChipsetFunction HostBridge{"0000:00:00.0"};
  ChipsetFunction IsaBridge{"0000:00:1f.0"};
  std::optional<AddressRange> Bar2;          // the IGD's aperture, from its resource file
  std::vector<IomemEntry> Framebuffers;      // boot framebuffers that /proc/iomem lists
  bool IomemHidden = false;                  // /proc/iomem shows zeros: read by a user
  bool IomemRead = false;                    // /proc/iomem could be read at all
  std::optional<unsigned> IommuAddressBits;  // the IGD's IOMMU's MGAW, or the DMAR's width
  std::string IommuBitsFrom;                 // "/sys/class/iommu/dmar0/intel-iommu/cap"
  std::optional<unsigned> CpuAddressBits;    // /proc/cpuinfo's "address sizes"
  std::vector<std::string> VirtualFunctions; // the IGD's SR-IOV VFs, by address
  std::optional<std::string> ResetMethod;    // none: the kernel has no reset_method file
};

// The user's ROM (check --rom), as it serves this host's IGD.
struct RomCheck {
  std::string File;
  std::vector<std::string> Findings; // what the ROM holds, a line each
  std::vector<std::string> Faults;   // what keeps it from serving this IGD
};

struct HostFacts {
  std::vector<PciFunction> Displays; // every Intel display controller, by address
  std::optional<PciFunction> Igd;    // the one at 0000:00:02.0
  bool IommuOn = false;
  std::vector<std::string> GroupMembers; // the IGD's IOMMU group, by address
  std::string Cmdline;                   // /proc/cmdline
  std::string KernelRelease;             // empty when unknown
  OpRegionAccess OpRegion;
  PlatformFacts Platform;
  std::optional<RomCheck> Rom;         // with --rom
  std::vector<std::string> Unreadable; // the files that are there and were refused, and why
};

struct QemuFound {
  std::optional<QemuRelease> Version; // as given or as the program reports it
  std::string VersionText;            // "10.1.0"
  std::string From;                   // "--qemu-version", or the program's path
  std::string Problem;                // why no version is known
};

// The lines that pass this IGD through, for plain QEMU, libvirt and Proxmox VE.
struct PassthroughLines {
  std::string Mode; // "legacy" or "upt"
  std::string QemuArgs;
  std::vector<std::string> Libvirt;
  std::vector<std::string> Proxmox;
};

// The one value that the verdict line, the exit status and the JSON's "verdict", "served" and
// "ready" all come from.
enum class Outcome : uint8_t {
  Ready,      // served, and the host is set up: exit status 0
  NotReady,   // served once the steps are done
  NotServed,  // the QEMU release (or the host's Linux) does not serve the IGD, or there is none
  CannotTell, // the QEMU release is not known
};

// One check of the platform that real set-ups trip over: what the host shows, whether it is a
// trap, and what the user does about it.
struct HostCheck {
  std::string Name;    // "boot framebuffer", as the report names it
  std::string Key;     // "boot_framebuffer", as the JSON does
  std::string Finding; // what the host shows
  bool Trap = false;   // the finding breaks or limits passthrough
  bool Blocks = false; // the IGD cannot be passed through until the step is done
  std::string Step;    // what to do; empty when nothing
};

struct Assessment {
  std::optional<QemuRelease> Rules; // the release whose rules apply
  std::optional<qemurules::Standing> RulesKnown;
  std::string RulesNote; // how the QEMU version was read, when it matters
  std::optional<int> Generation;
  std::string GenerationNote; // where the generation comes from, or why there is none
  std::optional<uint32_t> BdsmRegister;
  bool StolenSizePublished = false;
  std::optional<uint64_t> StolenSize;
  std::string StolenNote;
  std::string StolenInputs; // what the size was reckoned from: GGMS, GMS, x-igd-gms
  std::optional<uint64_t> StolenGtt; // the GTT's share (GGMS), where the release counts it
  std::optional<unsigned> StolenGms; // the GMS value counted: the host's or x-igd-gms
  bool LegacyMode = false;
  std::string LegacyReason;
  std::string LegacyText; // "possible: ...", "not possible: ..." or "not used: ..."
  bool UseLegacy = false; // the lines below pass the IGD through in legacy mode
  bool OpRegionPublished = false;
  std::optional<unsigned> IgdGms; // the x-igd-gms the lines carry
  std::string LinesNote;          // why they carry it
  std::string FirstServing;       // the first later release that serves the IGD, and where
  std::vector<std::string> KernelOptionsSet;
  std::vector<std::string> KernelOptionsMissing;
  Outcome Result = Outcome::NotServed;
  std::string Verdict;
  std::vector<std::string> Steps;
  std::optional<PassthroughLines> Lines;
  std::vector<HostCheck> Checks; // the platform's traps, each checked

  bool Ready() const { return Result == Outcome::Ready; }
  bool Served() const { return Result == Outcome::Ready || Result == Outcome::NotReady; }
};

// "ready", "not-ready", "not-served", "cannot-tell".
const char *OutcomeWord(Outcome Result);

struct HostRecord {
  std::string Root;
  HostFacts Host;
  QemuFound Qemu;
  Assessment Judged;
};

} // namespace igdhost
