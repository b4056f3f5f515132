// SPDX-License-Identifier: BSD-2-Clause
// The libvirt domain that igd-host check writes, handed to real libvirt: virt-xml-validate
// checks it against libvirt's schema, and libvirt's QEMU driver, embedded in a virsh of the
// test's own (qemu:///embed, in a directory of its own, gone when virsh ends), defines it and
// turns it into QEMU's command line. That command line must put the IGD at bus 0 slot 2 with the
// ROM, give x-igd-opregion exactly when the lines need it, put nothing else at slot 2 and no
// emulated VGA anywhere. Both machine types, an old release's lines and a new one's.
#include "HostFixtures.h"
#include "IgdHostRun.h"
#include "ScratchDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct DomainCase {
  const char *Name;
  uint16_t Device;
  const char *Qemu;
  const char *Bus;     // the root bus of the machine the lines give: pc's or q35's
  bool OpRegionOption; // the lines set x-igd-opregion, which QEMU before 10.1 needs
  unsigned Gms = 0;    // the x-igd-gms they set, which QEMU before 9.2 needs; 0: none
};

const DomainCase kCases[] = {
    {"generation 9 in legacy mode, QEMU 7.2", 0x3E92, "7.2", "pci.0", true, 2},
    {"generation 9 in legacy mode, QEMU 9.2", 0x3E92, "9.2", "pci.0", true},
    {"generation 9 in legacy mode, QEMU 10.1", 0x3E92, "10.1", "pci.0", false},
    {"generation 12 in UPT mode, QEMU 10.0", 0x4680, "10.0", "pcie.0", true},
    {"generation 12 in UPT mode, QEMU 10.1", 0x4680, "10.1", "pcie.0", false},
};

// The -device arguments of a command line, each the JSON object libvirt writes.
std::vector<std::string> Devices(const std::string &Argv) {
  std::vector<std::string> Found;
  const std::string Lead = "-device '";
  for (size_t At = Argv.find(Lead); At != std::string::npos; At = Argv.find(Lead, At + 1)) {
    const size_t Start = At + Lead.size();
    Found.push_back(Argv.substr(Start, Argv.find('\'', Start) - Start));
  }
  return Found;
}

// A directory that libvirt's user can write, which the test's own scratch directory is not
// when the test runs as root and virsh as nobody.
class LibvirtDomain : public ScratchDirectoryTest, public testing::WithParamInterface<DomainCase> {
protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    const auto Missing = [](const std::string &Program) {
      return Program.empty() || Program.find("NOTFOUND") != std::string::npos;
    };
    if (Missing(VIRSH) || Missing(VIRT_XML_VALIDATE)) {
      GTEST_SKIP() << "libvirt's virsh and virt-xml-validate are not installed "
                      "(scripts/install-deps installs them)";
    }
    std::string Pattern = (fs::temp_directory_path() / "igd-libvirt.XXXXXX").string();
    ASSERT_NE(mkdtemp(Pattern.data()), nullptr);
    Shared_ = Pattern;
    fs::permissions(Shared_, fs::perms::all);
  }
  void TearDown() override {
    if (!Shared_.empty()) {
      fs::remove_all(Shared_);
    }
    ScratchDirectoryTest::TearDown();
  }

  // virsh with the embedded QEMU driver: as nobody when the test runs as root, for libvirt's
  // privileged driver wants the libvirt-qemu user that only the system daemon's package makes.
  ToolRun Virsh(const std::string &Commands) const {
    const std::string Root = Shared_ + "/libvirt";
    std::vector<std::string> Line;
    if (geteuid() == 0) {
      Line = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    Line.insert(Line.end(), {"/usr/bin/env", "HOME=" + Shared_, VIRSH, "-c",
                             "qemu:///embed?root=" + Root, Commands});
    return RunTool(Line[0], std::vector<std::string>(Line.begin() + 1, Line.end()));
  }

  // Whether virsh's user may open /dev/kvm; else the domain runs under TCG, which takes
  // neither type='kvm' nor the host's CPU.
  static bool KvmUsable() {
    struct stat Status = {};
    if (stat("/dev/kvm", &Status) != 0) {
      return false;
    }
    return geteuid() == 0 ? (Status.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH)
                          : access("/dev/kvm", R_OK | W_OK) == 0;
  }

  std::string Shared_;
};

// The domain igd-host writes for the row, as virsh's user can read it, named Name so that the
// rows' domains stand side by side; under TCG without the parts that only KVM takes.
std::string WriteDomain(const DomainCase &One, const std::string &Root, const std::string &File,
                        const std::string &Name, bool Kvm) {
  ToolRun Check =
      IgdHost({"check", "--root", Root, "--qemu-version", One.Qemu, "--libvirt-xml", File});
  EXPECT_EQ(Check.ExitStatus, 0) << Check.Out << Check.Err;
  ToolRun Valid = RunTool(VIRT_XML_VALIDATE, {File, "domain"});
  EXPECT_EQ(Valid.ExitStatus, 0) << Valid.Out << Valid.Err;
  std::stringstream Text;
  Text << std::ifstream(File).rdbuf();
  std::string Xml = Text.str();
  // On standard output the domain comes alone, and the report goes to standard error.
  ToolRun Piped =
      IgdHost({"check", "--root", Root, "--qemu-version", One.Qemu, "--libvirt-xml", "-"});
  EXPECT_EQ(Piped.Out, Xml);
  EXPECT_TRUE(Contains(Piped.Err, "\nverdict: ready: ")) << Piped.Err;
  EXPECT_EQ(Xml.find("xmlns:qemu=") != std::string::npos, One.OpRegionOption) << Xml;
  if (!Kvm && Xml.find("<domain type='kvm'") != std::string::npos) {
    Xml.replace(Xml.find("<domain type='kvm'"), 18, "<domain type='qemu'");
    const std::string Cpu = "  <cpu mode='host-passthrough'/>\n";
    if (Xml.find(Cpu) != std::string::npos) {
      Xml.erase(Xml.find(Cpu), Cpu.size());
    }
  }
  const std::string Named = "<name>igd-vm</name>";
  EXPECT_NE(Xml.find(Named), std::string::npos) << Xml;
  if (Xml.find(Named) != std::string::npos) {
    Xml.replace(Xml.find(Named), Named.size(), "<name>" + Name + "</name>");
  }
  std::ofstream(File, std::ios::trunc) << Xml;
  fs::permissions(File, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  return Xml;
}

void CheckArgv(const DomainCase &One, const std::string &Argv) {
  size_t AtSlotTwo = 0;
  bool Igd = false;
  for (const std::string &Device : Devices(Argv)) {
    const bool RootBus = Contains(Device, std::string("\"bus\":\"") + One.Bus + "\"");
    if (RootBus && Contains(Device, "\"addr\":\"0x2\"")) {
      AtSlotTwo++;
      Igd = Contains(Device, "\"driver\":\"vfio-pci\",\"host\":\"0000:00:02.0\"");
      EXPECT_TRUE(Contains(Device, "\"romfile\":\"/usr/share/qemu/igd.rom\"")) << Device;
      EXPECT_EQ(Contains(Device, "\"x-igd-opregion\":true"), One.OpRegionOption) << Device;
      EXPECT_EQ(Contains(Device, "\"x-igd-gms\":" + std::to_string(One.Gms)), One.Gms != 0)
          << Device;
    }
    for (const char *Vga : {"VGA", "vga", "qxl", "cirrus", "bochs-display", "ramfb"}) {
      EXPECT_FALSE(Contains(Device, std::string("\"driver\":\"") + Vga)) << Device;
    }
  }
  EXPECT_EQ(AtSlotTwo, 1u) << Argv;
  EXPECT_TRUE(Igd) << Argv;
  EXPECT_FALSE(Contains(Argv, "-vga ") && !Contains(Argv, "-vga none")) << Argv;
}

// Every row's domain is defined and converted in one virsh, which probes QEMU once for all.
TEST_F(LibvirtDomain, DefinesEachAndGivesTheIgdAtSlotTwo) {
  const bool Kvm = KvmUsable();
  std::string Commands;
  std::vector<std::string> Files;
  for (const DomainCase &One : kCases) {
    SCOPED_TRACE(One.Name);
    const std::string Root = Path("root-" + std::to_string(Files.size()));
    fixtures::MakeHostTree(Root, hosts::Igd(One.Device, "vfio-pci"));
    const std::string Name = "igd-vm-" + std::to_string(Files.size());
    Files.push_back(Shared_ + "/" + Name + ".xml");
    WriteDomain(One, Root, Files.back(), Name, Kvm);
    Commands += "define " + Files.back() + "; domxml-to-native qemu-argv --domain " + Name + "; ";
  }
  ToolRun Run = Virsh(Commands);
  ASSERT_EQ(Run.ExitStatus, 0) << Run.Out << Run.Err;
  EXPECT_FALSE(Contains(Run.Err, "error")) << Run.Err;
  const auto Defined = [&](size_t Row) {
    return "Domain 'igd-vm-" + std::to_string(Row) + "' defined from " + Files[Row] + "\n";
  };
  for (size_t Row = 0; Row < Files.size(); Row++) {
    SCOPED_TRACE(kCases[Row].Name);
    const size_t Start = Run.Out.find(Defined(Row));
    ASSERT_NE(Start, std::string::npos) << Run.Out << Run.Err;
    const size_t From = Start + Defined(Row).size();
    const size_t End = Row + 1 < Files.size() ? Run.Out.find(Defined(Row + 1)) : Run.Out.size();
    ASSERT_NE(End, std::string::npos) << Run.Out << Run.Err;
    CheckArgv(kCases[Row], Run.Out.substr(From, End - From));
  }
}

} // namespace
