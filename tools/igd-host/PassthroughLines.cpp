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

// A whole domain that virsh define takes: UEFI needs ACPI, the hostdev names vfio, and the
// override (which needs the QEMU namespace on <domain>) stands at domain level, after the
// devices; hostdev0 is the alias libvirt gives the first host device.
std::vector<std::string> LibvirtLines(bool Legacy, const IgdOptions &Options) {
  std::vector<std::string> Lines = {
      std::string("<domain type='kvm'") +
          (Options.OpRegion || Options.Gms
               ? " xmlns:qemu='http://libvirt.org/schemas/domain/qemu/1.0'"
               : "") +
          ">",
      "  <name>igd-vm</name>",
      "  <memory unit='GiB'>4</memory>",
      "  <vcpu>4</vcpu>",
      "  <os>",
      std::string("    <type arch='x86_64' machine='") + (Legacy ? "pc" : "q35") + "'>hvm</type>",
      "    <loader readonly='yes' type='pflash'>/usr/share/OVMF/OVMF_CODE_4M.fd</loader>",
      "    <nvram template='/usr/share/OVMF/OVMF_VARS_4M.fd'/>",
      "  </os>",
      "  <features>",
      "    <acpi/>",
      "  </features>",
      "  <cpu mode='host-passthrough'/>",
      "  <devices>",
      "    <hostdev mode='subsystem' type='pci' managed='yes'>",
      "      <driver name='vfio'/>",
      "      <source>",
      "        <address domain='0x0000' bus='0x00' slot='0x02' function='0x0'/>",
      "      </source>",
      "      <rom file='/usr/share/qemu/igd.rom'/>",
      "      <address type='pci' domain='0x0000' bus='0x00' slot='0x02' function='0x0'/>",
      "    </hostdev>",
      "    <video>",
      "      <model type='none'/>",
      "    </video>",
      "    <serial type='file'>",
      "      <source path='/var/log/libvirt/qemu/igd-vm-serial.log'/>",
      "    </serial>",
      "    <disk type='file' device='disk'>",
      "      <driver name='qemu' type='qcow2'/>",
      "      <source file='/var/lib/libvirt/images/igd-vm.qcow2'/>",
      "      <target dev='vda' bus='virtio'/>",
      "    </disk>",
      "  </devices>"};
  if (Options.OpRegion || Options.Gms) {
    Lines.insert(Lines.end(), {"  <qemu:override>", "    <qemu:device alias='hostdev0'>",
                               "      <qemu:frontend>"});
    if (Options.OpRegion) {
      Lines.push_back("        <qemu:property name='x-igd-opregion' type='bool' value='true'/>");
    }
    if (Options.Gms) {
      Lines.push_back("        <qemu:property name='x-igd-gms' type='unsigned' value='" +
                      std::to_string(*Options.Gms) + "'/>");
    }
    Lines.insert(Lines.end(),
                 {"      </qemu:frontend>", "    </qemu:device>", "  </qemu:override>"});
  }
  Lines.push_back("</domain>");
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
