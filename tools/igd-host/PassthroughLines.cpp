// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/PassthroughLines.h"

namespace igdhost {
namespace {

// The device as QEMU takes it, without its ROM.
std::string VfioDevice(bool OpRegionOption) {
  return std::string("vfio-pci,host=") + kIgdAddress + ",addr=02.0" +
         (OpRegionOption ? ",x-igd-opregion=on" : "");
}

std::vector<std::string> LibvirtLines(bool Legacy, bool OpRegionOption) {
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
  if (OpRegionOption) {
    // In the domain's QEMU namespace; hostdev0 is the alias libvirt gives the first host device.
    Lines.insert(Lines.end(),
                 {"<qemu:override>", "  <qemu:device alias='hostdev0'>", "    <qemu:frontend>",
                  "      <qemu:property name='x-igd-opregion' type='bool' value='true'/>",
                  "    </qemu:frontend>", "  </qemu:device>", "</qemu:override>"});
  }
  return Lines;
}

// Proxmox VE puts a hostpci device at 00:02.0 only in legacy mode (legacy-igd=1); in UPT mode
// the device goes on an args: line, with the ROM's whole path.
std::vector<std::string> ProxmoxLines(bool Legacy, bool OpRegionOption) {
  std::vector<std::string> Lines = {"bios: ovmf", Legacy ? "machine: pc" : "machine: q35",
                                    "vga: none"};
  if (!Legacy) {
    Lines.push_back("args: -device " + VfioDevice(OpRegionOption) +
                    ",romfile=/usr/share/kvm/igd.rom");
    return Lines;
  }
  Lines.push_back(std::string("hostpci0: ") + kIgdAddress + ",legacy-igd=1,romfile=igd.rom");
  if (OpRegionOption) {
    Lines.push_back("args: -set device.hostpci0.x-igd-opregion=on");
  }
  return Lines;
}

} // namespace

PassthroughLines MakePassthroughLines(bool Legacy, bool OpRegionOption) {
  PassthroughLines Lines;
  Lines.Mode = Legacy ? "legacy" : "upt";
  Lines.QemuArgs = std::string("-machine ") + (Legacy ? "pc" : "q35") + " -nodefaults -device " +
                   VfioDevice(OpRegionOption) + ",romfile=igd.rom";
  Lines.Libvirt = LibvirtLines(Legacy, OpRegionOption);
  Lines.Proxmox = ProxmoxLines(Legacy, OpRegionOption);
  return Lines;
}

} // namespace igdhost
