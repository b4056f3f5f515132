// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/PassthroughLines.h"

namespace igdhost {
namespace {

struct IgdOptions {
  bool OpRegion = false;
  std::optional<unsigned> Gms;
};

// The device as QEMU takes it, without its ROM.
std::string VfioDevice(const IgdOptions &Options) {
  return std::string("vfio-pci,host=") + kIgdAddress + ",addr=02.0" +
         (Options.OpRegion ? ",x-igd-opregion=on" : "") +
         (Options.Gms ? ",x-igd-gms=" + std::to_string(*Options.Gms) : "");
}

std::vector<std::string> LibvirtLines(bool Legacy, const IgdOptions &Options) {
  std::vector<std::string> Lines = {
      std::string("<type arch='x86_64' machine='") + (Legacy ? "pc" : "q35") + "'>hvm</type>",
      "<hostdev mode='subsystem' type='pci' managed='yes'>",
      "  <source>",
      "    <address domain='0x0000' bus='0x00' slot='0x02' function='0x0'/>",
      "  </source>",
      "  <rom file='/usr/share/qemu/igd.rom'/>",
      "  <address type='pci' domain='0x0000' bus='0x00' slot='0x02' function='0x0'/>",
      "</hostdev>",
      "<video>",
      "  <model type='none'/>",
      "</video>"};
  if (Options.OpRegion || Options.Gms) {
    // In the domain's QEMU namespace; hostdev0 is the alias libvirt gives the first host device.
    Lines.insert(Lines.end(),
                 {"<qemu:override>", "  <qemu:device alias='hostdev0'>", "    <qemu:frontend>"});
    if (Options.OpRegion) {
      Lines.push_back("      <qemu:property name='x-igd-opregion' type='bool' value='true'/>");
    }
    if (Options.Gms) {
      Lines.push_back("      <qemu:property name='x-igd-gms' type='unsigned' value='" +
                      std::to_string(*Options.Gms) + "'/>");
    }
    Lines.insert(Lines.end(), {"    </qemu:frontend>", "  </qemu:device>", "</qemu:override>"});
  }
  return Lines;
}

// Proxmox VE puts a hostpci device at 00:02.0 only in legacy mode (legacy-igd=1); in UPT mode
// the device goes on an args: line, with the ROM's whole path.
std::vector<std::string> ProxmoxLines(bool Legacy, const IgdOptions &Options) {
  std::vector<std::string> Lines = {"bios: ovmf", Legacy ? "machine: pc" : "machine: q35",
                                    "vga: none"};
  if (!Legacy) {
    Lines.push_back("args: -device " + VfioDevice(Options) + ",romfile=/usr/share/kvm/igd.rom");
    return Lines;
  }
  Lines.push_back(std::string("hostpci0: ") + kIgdAddress + ",legacy-igd=1,romfile=igd.rom");
  std::string Args;
  Args += Options.OpRegion ? " -set device.hostpci0.x-igd-opregion=on" : "";
  Args += Options.Gms ? " -set device.hostpci0.x-igd-gms=" + std::to_string(*Options.Gms) : "";
  if (!Args.empty()) {
    Lines.push_back("args:" + Args);
  }
  return Lines;
}

} // namespace

PassthroughLines MakePassthroughLines(bool Legacy, bool OpRegionOption,
                                      std::optional<unsigned> IgdGms) {
  const IgdOptions Options{OpRegionOption, IgdGms};
  PassthroughLines Lines;
  Lines.Mode = Legacy ? "legacy" : "upt";
  Lines.QemuArgs = std::string("-machine ") + (Legacy ? "pc" : "q35") + " -nodefaults -device " +
                   VfioDevice(Options) + ",romfile=igd.rom";
  Lines.Libvirt = LibvirtLines(Legacy, Options);
  Lines.Proxmox = ProxmoxLines(Legacy, Options);
  return Lines;
}

} // namespace igdhost
