// SPDX-License-Identifier: BSD-2-Clause
// Which QEMU the distributions that users run ship, in January 2027, oldest release first.
#include "qemu-rules/QemuIgdRules.h"

namespace qemurules {
namespace {

constexpr Distribution kDistributions[] = {
    {"Ubuntu 22.04", {6, 2}},
    {"Debian 12", {7, 2}},
    {"Proxmox VE 8 (8.1 to 9.2)", {8, 1}},
    {"Ubuntu 24.04", {8, 2}},
    {"Ubuntu 25.04", {9, 2}},
    {"Debian 12's bookworm-backports", {10, 0}},
    {"Debian 13", {10, 0}},
    {"Proxmox VE 9 (10.x)", {10, 0}},
    {"Ubuntu 25.10", {10, 1}},
    {"Ubuntu 26.04", {10, 2}},
    {"Debian 13's trixie-backports", {11, 1}},
};

} // namespace

std::span<const Distribution> Distributions() {
  return kDistributions;
}

} // namespace qemurules
