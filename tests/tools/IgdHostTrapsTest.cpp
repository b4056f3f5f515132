// SPDX-License-Identifier: BSD-2-Clause
// The traps of real set-ups that igd-host check looks for, one made-up host each (host-fixture's
// named hosts as users run them, and a few trees built here): the report's line, the JSON's
// member, the step, and whether the trap keeps the host from being ready.
#include "HostFixtures.h"
#include "IgdHostRun.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

// Runs igd-host check twice for each table row, once for the text report and once for the JSON,
// and holds both against what the row expects of one made-up host. A row's Make builds the host
// tree: through the host-fixture program (Named), through the fixtures library with one change
// (Built), or by hand where a finished tree has to be edited. The parameterised test then compares
// the report's line, the traps, the step, the verdict and the exit statuses. Rows share constant
// text but no tree, so a row can be added or moved without touching the others.
struct TrapCase {
  const char *Name;
  std::function<void(const std::string &Root)> Make;
  std::string Line;  // the report's line for the check, its name first
  std::string Traps; // the JSON's "traps", compactly
  std::string Step;  // the step the trap adds; empty: none
  // Independent of Traps: the IOMMU width and the reset method are reported as traps, yet their
  // rows stay ready, while the boot framebuffer, chipset and virtual function traps do not.
  bool Ready;        // the verdict is still "ready"
  // A member of the JSON that the check reads, and its value, compactly; none: not checked.
  std::pair<const char *, const char *> Member = {nullptr, nullptr};
};

// gtest finds this through the argument's namespace when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const TrapCase &One, std::ostream *Out) {
  *Out << One.Name;
}

// The lambda returns void because ASSERT_EQ needs that, and it holds its own copy of Host since it
// runs long after Named has returned. A failed assertion leaves the lambda only, not the test that
// called it.
std::function<void(const std::string &)> Named(const std::string &Host) {
  return [Host](const std::string &Root) {
    ToolRun Made = RunTool(HOST_FIXTURE_EXE, {Host, Root});
    ASSERT_EQ(Made.ExitStatus, 0) << Made.Err;
  };
}

// Each call starts from a fresh spec of a vfio-bound IGD and applies Change before the tree is
// written, so a row states just its difference from that host.
std::function<void(const std::string &)> Built(std::function<void(fixtures::HostSpec &)> Change) {
  return [Change](const std::string &Root) {
    fixtures::HostSpec Spec = hosts::Igd(0x4680, "vfio-pci");
    Change(Spec);
    fixtures::MakeHostTree(Root, Spec);
  };
}

// Must stay above kCases: both are initialised at run time, in the order they stand in, and two
// rows copy this string. Its 39 is the IOMMU width that both of those rows set up.
const std::string kNarrowStep =
    "hold the guest to the IOMMU's 39 bits: -cpu host,host-phys-bits=on,host-phys-bits-limit=39 "
    "(libvirt: <maxphysaddr mode='emulate' bits='39'/> in <cpu>; Proxmox VE: cpu: "
    "host,phys-bits=39), or a smaller guest";

// Line and Step are compared as whole strings, so a change of the tool's wording has to be made
// here as well. In the framebuffer rows the claimed range is the first 8 MiB
// (0x4000000000-0x40007fffff) of a 256 MiB BAR2, hence an overlap.
const TrapCase kCases[] = {
    {"none on a ready host",
     Named("gen12-vfio"),
     "  boot framebuffer: none in the IGD's BAR2 (0x4000000000-0x400fffffff)",
     "[]",
     "",
     true,
     {"host_phys_bits_limit", "null"}},
    {"BOOTFB in the aperture", Named("gen12-boot-framebuffer"),
     "  boot framebuffer: BOOTFB at 0x4000000000-0x40007fffff lies in the IGD's BAR2 "
     "(0x4000000000-0x400fffffff): the host's boot framebuffer still claims the IGD's aperture, "
     "and QEMU cannot reserve it or the guest stays black",
     R"j(["boot_framebuffer"])j",
     "free the IGD's aperture from the host's boot framebuffer (BOOTFB): add video=efifb:off "
     "initcall_blacklist=sysfb_init to the kernel command line and reboot",
     false},
    {"simpledrm in the aperture",
     Built([](fixtures::HostSpec &Spec) { Spec.BootFramebuffer = "simpledrm"; }),
     "  boot framebuffer: simpledrm at 0x4000000000-0x40007fffff lies in the IGD's BAR2 "
     "(0x4000000000-0x400fffffff): the host's boot framebuffer still claims the IGD's aperture, "
     "and QEMU cannot reserve it or the guest stays black",
     R"j(["boot_framebuffer"])j",
     "free the IGD's aperture from the host's boot framebuffer (simpledrm): add video=efifb:off "
     "initcall_blacklist=sysfb_init to the kernel command line and reboot",
     false},
    {"/proc/iomem read by a user", Built([](fixtures::HostSpec &Spec) {
       // A framebuffer is present but its addresses are hidden, so the check must say it cannot
       // tell: no trap, no step, and the host stays ready.
       Spec.BootFramebuffer = "BOOTFB";
       Spec.IomemHidden = true;
     }),
     "  boot framebuffer: cannot tell: /proc/iomem shows its addresses to root only (igd-host "
     "reads it as root)",
     "[]", "", true},
    {"no ISA bridge", Named("gen12-no-isa-bridge"),
     "  chipset: no device at 00:1f.0, where vfio looks for the Intel ISA bridge: Linux's vfio "
     "then refuses to open the IGD (\"Failed to setup Intel IGD regions\")",
     R"j(["chipset"])j",
     "pass the IGD through from the machine's own host, whose chipset vfio reads (not from a VM "
     "or a board whose bridges sit elsewhere)",
     false},
    {"another vendor's host bridge", Built([](fixtures::HostSpec &Spec) {
       // Only the ids change. The class stays 0x060000, a host bridge, so the row shows that the
       // vendor alone is enough to spring the trap.
       Spec.Chipset[0].Vendor = 0x1B36;
       Spec.Chipset[0].Device = 0x0008;
     }),
     "  chipset: 00:00.0 is 1b36:0008 class 0x060000, not an Intel host bridge (class 0x0600): "
     "Linux's vfio then refuses to open the IGD (\"Failed to setup Intel IGD regions\")",
     R"j(["chipset"])j",
     "pass the IGD through from the machine's own host, whose chipset vfio reads (not from a VM "
     "or a board whose bridges sit elsewhere)",
     false},
    {"an IOMMU narrower than the CPU",
     Named("gen12-narrow-iommu"),
     "  IOMMU width: the IOMMU maps 39 address bits (/sys/class/iommu/dmar0/intel-iommu/cap), the "
     "CPU has 46 physical bits: a guest given the CPU's 46 bits places memory or BARs where the "
     "IOMMU cannot map them, and QEMU stops with \"vfio_container_dma_map ... -22\"",
     R"j(["iommu_width"])j",
     kNarrowStep,
     true,
     {"host_phys_bits_limit", "39"}},
    {"the DMAR table's width where sysfs has no capability",
     [](const std::string &Root) {
       // Built does not serve here, because the tree has to be edited after MakeHostTree has
       // written it.
       fixtures::HostSpec Spec = hosts::Igd(0x4680, "vfio-pci");
       Spec.CpuAddressBits = 46;
       fixtures::MakeHostTree(Root, Spec);
       // Takes away the sysfs capability that would otherwise give the width, so that the check
       // has to turn to the DMAR table.
       std::filesystem::remove_all(Root + "/sys/devices/virtual/iommu");
       std::filesystem::create_directories(Root + "/sys/firmware/acpi/tables");
       // 48 bytes are the fixed part of a DMAR table: the 36-byte ACPI header, the width byte, the
       // flags and ten reserved bytes. All but the signature and the width stay zero.
       std::string Dmar(48, '\0');
       Dmar.replace(0, 4, "DMAR");
       // The table stores the width less one, so 38 reads as 39 bits, which is below the CPU's 46
       // and springs the trap.
       Dmar[36] = 38; // a host address width of 39 bits
       // The temporary stream closes at the end of this statement, so the whole table is on disk
       // before the tool runs.
       std::ofstream(Root + "/sys/firmware/acpi/tables/DMAR", std::ios::binary) << Dmar;
     },
     "  IOMMU width: the IOMMU maps 39 address bits (/sys/firmware/acpi/tables/DMAR (its host "
     "address width)), the CPU has 46 physical bits: a guest given the CPU's 46 bits places "
     "memory or BARs where the IOMMU cannot map them, and QEMU stops with "
     "\"vfio_container_dma_map ... -22\"",
     R"j(["iommu_width"])j",
     kNarrowStep,
     true,
     {"iommu_address_bits", "39"}},
    {"SR-IOV virtual functions",
     Named("gen12-sriov"),
     "  virtual functions: 0000:00:02.1, 0000:00:02.2: SR-IOV virtual functions of the IGD. A "
     "virtual function has ASLS 0, no OpRegion and no display outputs: it needs neither "
     "Quorvel, Vantrel nor a GOP driver, and its guest is reached over RDP or a USB display",
     R"j(["virtual_functions"])j",
     "pass the IGD itself (00:02.0) for a display, with the lines below; a virtual function goes "
     "to a VM without the ROM and with x-igd-opregion=off",
     false,
     {"virtual_functions", R"j(["0000:00:02.1","0000:00:02.2"])j"}},
    {"the function at 00:02.0 a virtual function itself", Built([](fixtures::HostSpec &Spec) {
       // The parent function must be in the tree too, since the next line makes 00:02.0 a virtual
       // function of it.
       Spec.Functions.push_back(
           {"0000:00:03.0", 0x8086, 0xA7A0, 0x038000, "i915", 5, "", std::nullopt});
       Spec.Functions[0].PhysicalFunction = "0000:00:03.0";
     }),
     "  virtual functions: 0000:00:02.0 is itself an SR-IOV virtual function of 0000:00:03.0",
     R"j(["virtual_functions"])j",
     "pass the physical IGD for a display; a virtual function needs none of Quorvel, Vantrel and "
     "a GOP driver",
     false},
    {"no reset method",
     Named("gen12-no-reset"),
     "  reset method: none: Linux cannot reset the IGD when a VM stops, and hosts hang or lose "
     "the IGD then (the user guide's troubleshooting)",
     R"j(["reset_method"])j",
     "expect to reboot the host after the VM stops, or keep the VM running",
     true,
     {"reset_method", R"j("")j"}},
    {"a kernel without reset_method",
     Built([](fixtures::HostSpec &Spec) { Spec.ResetMethod.reset(); }),
     "  reset method: not reported (Linux before 5.15 has no reset_method file)", "[]", "", true},
};

// WithParamInterface rather than TestWithParam, because the scratch directory base already brings
// in testing::Test.
class IgdHostTraps : public ScratchDirectoryTest, public testing::WithParamInterface<TrapCase> {};

TEST_P(IgdHostTraps, ReportJsonAndStepAgree) {
  const TrapCase &One = GetParam();
  const std::string Root = Path("root");
  One.Make(Root);
  // Both runs share these arguments and differ in --json alone, so their results can be compared.
  const std::vector<std::string> Line = {"check", "--root", Root, "--qemu-version", "10.1"};
  ToolRun Text = IgdHost(Line);
  // The newlines on both sides demand the whole line, not a part of a longer one.
  EXPECT_TRUE(Contains(Unwrapped(Text.Out), "\n" + One.Line + "\n")) << Text.Out;
  std::vector<std::string> JsonLine = Line;
  JsonLine.push_back("--json");
  ToolRun Json = IgdHost(JsonLine);
  // With exceptions turned off, bad JSON gives a discarded value, which the next assertion reports
  // together with the output.
  const nlohmann::json Record = nlohmann::json::parse(Json.Out, nullptr, false);
  ASSERT_TRUE(Record.is_object()) << Json.Out;
  EXPECT_EQ(Record.value("traps", nlohmann::json()).dump(), One.Traps);
  if (One.Member.first != nullptr) {
    // The default "absent" keeps a member that is not there apart from one that is null, as the
    // ready host's host_phys_bits_limit is.
    EXPECT_EQ(Record.value(One.Member.first, nlohmann::json("absent")).dump(), One.Member.second);
  }
  const nlohmann::json Steps = Record.value("steps", nlohmann::json::array());
  const bool Stepped = std::any_of(Steps.begin(), Steps.end(), [&](const nlohmann::json &Step) {
    return Step.is_string() && Step.get<std::string>() == One.Step;
  });
  // For a row without a step, this holds as long as no step is an empty string; other steps may be
  // listed.
  EXPECT_EQ(Stepped, !One.Step.empty()) << Json.Out;
  const std::string Verdict = Record.value("verdict_text", "");
  // Searching backwards from position 0 can match at the very start only, so "ready:" further
  // along the verdict does not count.
  EXPECT_EQ(Verdict.rfind("ready:", 0) == 0, One.Ready) << Verdict;
  EXPECT_EQ(Json.ExitStatus, One.Ready ? 0 : 1);
  EXPECT_EQ(Text.ExitStatus, Json.ExitStatus);
}

INSTANTIATE_TEST_SUITE_P(Hosts, IgdHostTraps, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TrapCase> &Info) {
                           // gtest accepts only letters, digits and underscores here and wants
                           // each name once, so the rows' free text goes through RowName and must
                           // stay distinct.
                           return RowName(Info.param.Name);
                         });

} // namespace
