// SPDX-License-Identifier: BSD-2-Clause
// The newest QEMU that the distributions users run ship, in January 2027 (Proxmox VE 8 went
// from 8.1 to 9.2), oldest first.
#include "qemu-rules/QemuIgdRules.h"

namespace qemurules {
namespace {

constexpr Distribution kDistributions[] = {
    {"Ubuntu", "Ubuntu 22.04", {6, 2}},
    {"Debian", "Debian 12", {7, 2}},
    {"Ubuntu", "Ubuntu 24.04", {8, 2}},
    {"Proxmox VE", "Proxmox VE 8", {9, 2}},
    {"Ubuntu", "Ubuntu 25.04", {9, 2}},
    {"Debian", "Debian 12's bookworm-backports", {10, 0}},
    {"Debian", "Debian 13", {10, 0}},
    {"Proxmox VE", "Proxmox VE 9", {10, 0}},
    {"Ubuntu", "Ubuntu 25.10", {10, 1}},
    {"Ubuntu", "Ubuntu 26.04", {10, 2}},
    {"Debian", "Debian 13's trixie-backports", {11, 1}},
};

} // namespace

std::span<const Distribution> Distributions() {
  return kDistributions;
}

} // namespace qemurules
