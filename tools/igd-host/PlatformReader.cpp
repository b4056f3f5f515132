// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/PlatformReader.h"

#include "cli/Numbers.h"

#include <algorithm>
#include <sstream>

namespace igdhost {
namespace {

// Collects what sysfs, procfs and the ACPI tables tell about the machine around the IGD.
// ReadPlatform drives the rest and fills one PlatformFacts that the helpers share: first the
// chipset, memory map and CPU, which need no IGD, then the IGD's BAR2, IOMMU width, virtual
// functions and reset method. The file reads go through RootFiles, while ParseIomem, ParseCpuBits
// and IommuAddressBits work on plain values. What cannot be read or parsed is left out of the
// facts, and reading goes on.
constexpr const char *kPciDevices = "/sys/bus/pci/devices";
constexpr const char *kIommus = "/sys/class/iommu";
constexpr const char *kDmar = "/sys/firmware/acpi/tables/DMAR";
constexpr uint64_t kDmarWidthOffset = 36; // the host address width, minus one
// /proc/iomem and /proc/cpuinfo grow with the machine: a few KiB a device or a CPU.
constexpr FileLimit kIomem = {uint64_t{4} * 1024 * 1024, "/proc/iomem"};
constexpr FileLimit kCpuinfo = {uint64_t{16} * 1024 * 1024, "/proc/cpuinfo"};
constexpr FileLimit kResource = {uint64_t{16} * 1024, "a PCI function's resource file"};
constexpr FileLimit kDmarTable = {uint64_t{64} * 1024, "an ACPI DMAR table"};
// The boot framebuffers Linux registers in /proc/iomem: x86's screen_info range, simpledrm's
// and the firmware framebuffer drivers'.
constexpr const char *kFramebufferNames[] = {"BOOTFB", "simpledrm", "simple-framebuffer", "efifb",
                                             "vesafb"};

// sysfs writes "0x8086" and /proc/iomem bare digits, so both forms are taken. Text that does not
// parse gives none, which callers can tell from a real 0.
std::optional<uint64_t> Hex(const std::string &Text) {
  std::string Digits = Text;
  if (cli::HasHexPrefix(Digits)) {
    Digits.erase(0, 2);
  }
  return cli::ParseHex(Digits, 16);
}

ChipsetFunction ReadChipset(const RootFiles &Root, const std::string &Address) {
  ChipsetFunction Function;
  Function.Address = Address;
  const std::string Device = std::string(kPciDevices) + "/" + Address;
  std::optional<uint64_t> Vendor = Hex(Root.Text(Device + "/vendor").value_or(""));
  std::optional<uint64_t> Id = Hex(Root.Text(Device + "/device").value_or(""));
  std::optional<uint64_t> Class = Hex(Root.Text(Device + "/class").value_or(""));
  // The device ID is not required: when it cannot be read, the function still counts as present,
  // with ID 0.
  if (Vendor && Class) {
    Function.Present = true;
    Function.Vendor = static_cast<uint16_t>(*Vendor);
    Function.Device = static_cast<uint16_t>(Id.value_or(0));
    Function.Class = static_cast<uint32_t>(*Class);
  }
  return Function;
}

// Line 3 of the resource file: BAR2's start, end and flags; none when it is unused.
std::optional<AddressRange> ReadBar2(const RootFiles &Root, const std::string &Address) {
  std::optional<std::string> Text =
      Root.Text(std::string(kPciDevices) + "/" + Address + "/resource", kResource);
  std::istringstream Lines(Text.value_or(""));
  std::string Line;
  // Each pass overwrites Line, so the third leaves BAR2's line in it; a file that ends sooner
  // gives none.
  for (int Index = 0; Index <= 2; Index++) {
    if (!std::getline(Lines, Line)) {
      return std::nullopt;
    }
  }
  std::istringstream Fields(Line);
  std::string Start;
  std::string End;
  Fields >> Start >> End;
  std::optional<uint64_t> From = Hex(Start);
  std::optional<uint64_t> To = Hex(End);
  // An unused BAR reads as start 0 and end 0, which this test turns into none. The end is the last
  // byte's address: 0x4000000000 to 0x400fffffff is 256 MiB.
  if (!From || !To || *To <= *From) {
    return std::nullopt;
  }
  return AddressRange{*From, *To};
}

// A prefix is enough, so a name with more text after "efifb" still counts.
bool IsFramebuffer(const std::string &Name) {
  return std::any_of(std::begin(kFramebufferNames), std::end(kFramebufferNames),
                     [&](const char *Known) { return Name.rfind(Known, 0) == 0; });
}

void ReadIomem(const RootFiles &Root, PlatformFacts &Facts) {
  if (std::optional<std::string> Text = Root.Text("/proc/iomem", kIomem)) {
    ParseIomem(*Text, Facts);
  }
}

void ReadIommuWidth(const RootFiles &Root, const std::string &Igd, PlatformFacts &Facts) {
  // The IGD's own IOMMU, where the kernel links it, else the narrowest of them.
  std::vector<std::string> Units;
  if (std::optional<std::string> Own =
          Root.LinkName(std::string(kPciDevices) + "/" + Igd + "/iommu")) {
    Units.push_back(*Own);
  } else {
    Units = Root.List(kIommus).value_or(std::vector<std::string>{});
  }
  for (const std::string &Unit : Units) {
    const std::string File = std::string(kIommus) + "/" + Unit + "/intel-iommu/cap";
    // A unit without this file, such as another vendor's IOMMU, is passed over and does not set a
    // width.
    std::optional<uint64_t> Capability = Hex(Root.Text(File).value_or(""));
    if (!Capability) {
      continue;
    }
    const unsigned Bits = IommuAddressBits(*Capability);
    // With several units the smallest width is the one that holds for all of them: 39 and 46 give
    // 39. Between equals the first file stays as the source.
    if (!Facts.IommuAddressBits || Bits < *Facts.IommuAddressBits) {
      Facts.IommuAddressBits = Bits;
      Facts.IommuBitsFrom = File;
    }
  }
  // The DMAR table is a fallback: its width is for the whole platform, not for one unit's
  // capability register.
  if (Facts.IommuAddressBits) {
    return;
  }
  std::string Error;
  std::optional<std::vector<uint8_t>> Dmar = Root.Bytes(kDmar, kDmarTable, Error);
  // Byte 36 exists only in a table of at least 37 bytes, so a truncated one gives no width.
  if (Dmar && Dmar->size() > kDmarWidthOffset) {
    // The byte holds the width minus one: 38 means 39 bits.
    Facts.IommuAddressBits = (*Dmar)[kDmarWidthOffset] + 1u;
    Facts.IommuBitsFrom = std::string(kDmar) + " (its host address width)";
  }
}

std::optional<unsigned> ReadCpuBits(const RootFiles &Root) {
  return ParseCpuBits(Root.Text("/proc/cpuinfo", kCpuinfo).value_or(""));
}

} // namespace

// Returns the first usable "address sizes" line, so the CPUs are taken to be alike. From "39 bits
// physical, 48 bits virtual" the stream reads 39 and "bits" and stops there.
std::optional<unsigned> ParseCpuBits(const std::string &Text) {
  std::istringstream Lines(Text);
  for (std::string Line; std::getline(Lines, Line);) {
    if (Line.rfind("address sizes", 0) != 0) {
      continue;
    }
    const size_t Colon = Line.find(':');
    unsigned Bits = 0;
    std::istringstream Value(Colon == std::string::npos ? "" : Line.substr(Colon + 1));
    std::string Unit;
    if (Value >> Bits >> Unit && Unit == "bits" && Bits > 0 && Bits <= 64) {
      return Bits;
    }
  }
  return std::nullopt;
}

void ParseIomem(const std::string &Text, PlatformFacts &Facts) {
  Facts.IomemRead = true;
  bool AnyAddress = false;
  std::istringstream Lines(Text);
  for (std::string Line; std::getline(Lines, Line);) {
    const size_t Dash = Line.find('-');
    const size_t Colon = Line.find(" : ");
    // The first dash must come before " : ", or it belongs to the name, as in
    // "simple-framebuffer", and the line has no range.
    if (Dash == std::string::npos || Colon == std::string::npos || Dash > Colon) {
      continue;
    }
    // Nested entries are indented. In "  4000000000-40007fffff : BOOTFB" Begin is 2, Dash 12 and
    // Colon 23, so the name starts at 26.
    const size_t Begin = Line.find_first_not_of(' ');
    std::optional<uint64_t> Start = Hex(Line.substr(Begin, Dash - Begin));
    std::optional<uint64_t> End = Hex(Line.substr(Dash + 1, Colon - Dash - 1));
    if (!Start || !End) {
      continue;
    }
    // The end is tested and not the start, because a real range may begin at address 0.
    AnyAddress = AnyAddress || *End != 0;
    const std::string Name = Line.substr(Colon + 3);
    if (IsFramebuffer(Name)) {
      Facts.Framebuffers.push_back({Name, {*Start, *End}});
    }
  }
  // A user other than root reads every range as 0-0.
  Facts.IomemHidden = !AnyAddress && !Text.empty();
}

unsigned IommuAddressBits(uint64_t Capability) {
  return static_cast<unsigned>((Capability >> 16) & 0x3F) + 1;
}

PlatformFacts ReadPlatform(const RootFiles &Root, const HostFacts &Host) {
  PlatformFacts Facts;
  Facts.HostBridge = ReadChipset(Root, "0000:00:00.0");
  Facts.IsaBridge = ReadChipset(Root, "0000:00:1f.0");
  ReadIomem(Root, Facts);
  ReadCpuBits(Root).swap(Facts.CpuAddressBits);
  // The facts below are read from the IGD's own sysfs directory or compared with its address, so
  // without an IGD they keep their defaults.
  if (!Host.Igd) {
    return Facts;
  }
  const std::string Igd = Host.Igd->Address;
  Facts.Bar2 = ReadBar2(Root, Igd);
  ReadIommuWidth(Root, Igd, Facts);
  for (const PciFunction &Display : Host.Displays) {
    // VFs sit at 00:02.1 and up; the physfn link names the IGD as their parent.
    if (Display.Address != Igd &&
        (Display.PhysicalFunction == Igd || Display.Address.rfind("0000:00:02.", 0) == 0)) {
      Facts.VirtualFunctions.push_back(Display.Address);
    }
  }
  // The reason for a failed read is dropped: a kernel or device without reset_method just leaves
  // the fact empty.
  std::string Error;
  Facts.ResetMethod =
      Root.Text(std::string(kPciDevices) + "/" + Igd + "/reset_method", kAttribute, Error);
  return Facts;
}

} // namespace igdhost
