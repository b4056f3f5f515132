// SPDX-License-Identifier: BSD-2-Clause
// Which QEMU the host runs: the version given on the command line, or the one a QEMU program
// reports ("QEMU emulator version X.Y.Z"), the program named or else the qemu-system-x86_64
// found on PATH, or Proxmox VE's /usr/bin/kvm.
#pragma once

#include "igd-host/HostRecord.h"
#include "igd-host/RootFiles.h"

#include <optional>
#include <string>

namespace igdhost {

// "10.1" or "10.1.2": the release 10.1; none for anything else.
std::optional<QemuRelease> ParseQemuVersion(const std::string &Text);

struct QemuChoice {
  std::string Version; // --qemu-version, or empty
  std::string Program; // --qemu, or empty
};

// PathVariable is the search path (PATH's value); its directories are looked up below the root.
QemuFound FindQemu(const RootFiles &Root, const QemuChoice &Given, const std::string &PathVariable);

} // namespace igdhost
