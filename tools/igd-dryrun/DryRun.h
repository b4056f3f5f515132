// SPDX-License-Identifier: BSD-2-Clause
// A dry run of both drivers on the simulated machine: the fw_cfg files QEMU would publish for
// an OpRegion, an Intel IGD at 00:02.0 as QEMU presents it (the stolen-memory register of its
// generation emulated), Quorvel's and Vantrel's own images (their host builds)
// loaded and started as the DXE dispatcher would, then one GetVbtData call as the graphics
// output driver would make it. The machine's page fault trap is set for the whole run: a
// driver that reads memory the machine does not hold halts it, and the run says where.
#pragma once

#include "Uefi/Uefi.h"
#include "qemu-rules/QemuIgdRules.h"
#include "sim/LoadedImage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace igddryrun {

struct Setup {
  std::vector<uint8_t> OpRegion;    // published as "etc/igd-opregion"
  std::optional<uint64_t> BdsmSize; // published as "etc/igd-bdsm-size" when given
  uint16_t HostBridgeDeviceId = 0;  // what the platform configuration database reports
  uint16_t IgdDeviceId = 0;
  uint32_t IgdClassCode = 0x030000;
  // The QEMU release whose IGD set-up the machine plays.
  const qemurules::ReleaseRules *Qemu = &qemurules::Newest();
};

// What the release publishes and emulates for the machine's IGD, given the lines igd-host
// prints (x-igd-opregion=on where the release needs it, legacy mode on the pc machine), the
// host's IGD VGA left on and a Linux that exposes the OpRegion.
qemurules::Plays QemuPlays(const Setup &Machine);

// Quorvel's and Vantrel's host builds, loaded. They stay loaded past the run: the firmware
// holds Quorvel's notification function and Vantrel's protocol record until boot services
// end, and the machine with them.
struct DriverImages {
  const sim::LoadedImage &Quorvel;
  const sim::LoadedImage &Vantrel;
};

// A page range that a driver allocated during the run.
struct Placement {
  uint64_t Address = 0;
  uint64_t Pages = 0;
  uint32_t MemoryType = 0;
};

// A touch of memory the machine does not hold, which halted it.
struct PageFault {
  uint64_t Address = 0; // the first byte touched, where a VM would have touched it
  bool Write = false;
};

// The steps of a run that run driver code, in their order.
enum class Step { Quorvel, VantrelEntry, GetVbtData };

// A write of a driver to the IGD's configuration space.
struct ConfigWrite {
  uint32_t Offset = 0;
  uint8_t Width = 0;
  uint32_t Value = 0;
  bool Kept = true; // QEMU emulates the register for this IGD: the value stays
};

struct Outcome {
  EFI_STATUS QuorvelStatus = EFI_SUCCESS;
  std::vector<Placement> QuorvelPlaced;
  std::vector<ConfigWrite> QuorvelWrites;
  // The OpRegion copy that ASLS points at holds the file's bytes, then zeros to its last page.
  std::optional<bool> OpRegionCopyMatches;

  EFI_STATUS VantrelStatus = EFI_SUCCESS;
  bool ProtocolFound = false;
  uint32_t Asls = 0; // what ASLS held when GetVbtData was called
  std::optional<EFI_STATUS> GetVbtDataStatus;
  uint64_t VbtAddress = 0;
  uint32_t VbtSize = 0;
  std::vector<uint8_t> Vbt; // the copy handed out, VbtSize bytes
  std::string Serial;       // everything sent to the first serial port, as sent, both drivers'

  std::string Halt;                // why the machine stopped, if it did, and in which step
  std::optional<Step> HaltedIn;    // that step
  std::optional<PageFault> Fault;  // when a page fault stopped it
  std::vector<std::string> Faults; // what the drivers did that a real machine would punish
};

Outcome Run(const Setup &Machine, const DriverImages &Images);

// "EFI_SUCCESS", "EFI_UNSUPPORTED", ... or the number in hexadecimal.
std::string StatusName(EFI_STATUS Status);
std::string MemoryTypeName(uint32_t Type);

} // namespace igddryrun
