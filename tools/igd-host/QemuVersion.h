// SPDX-License-Identifier: BSD-2-Clause
// Which QEMU the host runs: the version given on the command line, or the one a QEMU program of
// the running host reports ("QEMU emulator version X.Y.Z"), the program named or else the
// qemu-system-x86_64 found on PATH, or Proxmox VE's /usr/bin/kvm. In a tree of another host's
// files (--root) no program is run, not even to ask its version: there the version comes from
// the tree's package records (var/lib/dpkg/status), or is not known.
#pragma once

#include "igd-host/HostRecord.h"
#include "igd-host/RootFiles.h"

#include <optional>
#include <string>

namespace igdhost {

// "10.1" or "10.1.2": the release 10.1; none for anything else.
std::optional<QemuRelease> ParseQemuVersion(const std::string &Text);

struct QemuChoice {
  std::string Version;   // --qemu-version, or empty
  std::string Program;   // --qemu, or empty
  bool TreeOnly = false; // --root: read the tree's package records, run none of its programs
};

struct QemuPackage {
  std::string Name;    // "qemu-system-x86"; empty: none is installed
  std::string Version; // its Debian version, "1:7.2+dfsg-7+deb12u6"
};

// The installed QEMU package of dpkg's package records (its status file: one record a package,
// a blank line between two), qemu-system-x86 before Proxmox VE's pve-qemu-kvm.
QemuPackage InstalledQemuPackage(const std::string &Records);

// The upstream release of a Debian package version: "7.2" of "1:7.2+dfsg-7+deb12u6", "9.2.0"
// of "9.2.0-5"; the epoch, the revision and any suffix after the digits left out.
std::string UpstreamVersion(const std::string &DebianVersion);

// PathVariable is the search path (PATH's value); its directories are looked up below the root.
QemuFound FindQemu(const RootFiles &Root, const QemuChoice &Given, const std::string &PathVariable);

} // namespace igdhost
