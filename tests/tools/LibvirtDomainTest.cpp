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
};

void PrintTo(const DomainCase &One, std::ostream *Out) {
  *Out << One.Name;
}

const DomainCase kCases[] = {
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

TEST_P(LibvirtDomain, DefinesAndGivesTheIgdAtSlotTwo) {
  const DomainCase &One = GetParam();
  const std::string Root = Path("root");
  fixtures::MakeHostTree(Root, hosts::Igd(One.Device, "vfio-pci"));
  const std::string Domain = Shared_ + "/igd-vm.xml";
  ToolRun Check =
      IgdHost({"check", "--root", Root, "--qemu-version", One.Qemu, "--libvirt-xml", Domain});
  ASSERT_EQ(Check.ExitStatus, 0) << Check.Out << Check.Err;
  ToolRun Valid = RunTool(VIRT_XML_VALIDATE, {Domain, "domain"});
  EXPECT_EQ(Valid.ExitStatus, 0) << Valid.Out << Valid.Err;

  std::stringstream Text;
  Text << std::ifstream(Domain).rdbuf();
  std::string Xml = Text.str();
  EXPECT_EQ(Xml.find("xmlns:qemu=") != std::string::npos, One.OpRegionOption) << Xml;
  if (!KvmUsable()) {
    Xml.replace(Xml.find("<domain type='kvm'"), 18, "<domain type='qemu'");
    Xml.erase(Xml.find("  <cpu mode='host-passthrough'/>\n"), 33);
  }
  std::ofstream(Domain, std::ios::trunc) << Xml;
  fs::permissions(Domain, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);

  ToolRun Run = Virsh("define " + Domain + "; domxml-to-native qemu-argv --domain igd-vm");
  ASSERT_EQ(Run.ExitStatus, 0) << Run.Out << Run.Err;
  EXPECT_TRUE(Contains(Run.Out, "Domain 'igd-vm' defined from " + Domain)) << Run.Out;
  size_t AtSlotTwo = 0;
  bool Igd = false;
  for (const std::string &Device : Devices(Run.Out)) {
    const bool Root = Contains(Device, std::string("\"bus\":\"") + One.Bus + "\"");
    if (Root && Contains(Device, "\"addr\":\"0x2\"")) {
      AtSlotTwo++;
      Igd = Contains(Device, "\"driver\":\"vfio-pci\",\"host\":\"0000:00:02.0\"");
      EXPECT_TRUE(Contains(Device, "\"romfile\":\"/usr/share/qemu/igd.rom\"")) << Device;
      EXPECT_EQ(Contains(Device, "\"x-igd-opregion\":true"), One.OpRegionOption) << Device;
    }
    for (const char *Vga : {"VGA", "vga", "qxl", "cirrus", "bochs-display", "ramfb"}) {
      EXPECT_FALSE(Contains(Device, std::string("\"driver\":\"") + Vga)) << Device;
    }
  }
  EXPECT_EQ(AtSlotTwo, 1u) << Run.Out;
  EXPECT_TRUE(Igd) << Run.Out;
  EXPECT_FALSE(Contains(Run.Out, "-vga ") && !Contains(Run.Out, "-vga none")) << Run.Out;
}

INSTANTIATE_TEST_SUITE_P(Lines, LibvirtDomain, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DomainCase> &Info) {
                           return RowName(Info.param.Name);
                         });

} // namespace
