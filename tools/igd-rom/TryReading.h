// SPDX-License-Identifier: BSD-2-Clause
// igd-rom try's reading of one boot: what the test application wrote on the debug console
// (the ROM's images the firmware loaded, each one's calls on the played IGD and its protocol
// lookups, what ConnectController answered), Quorvel's and Vantrel's lines on COM1, and
// QEMU's trace of configuration reads while the played IGD was connected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace igdrom {

// One EFI image of the user's ROM, as the host reads it.
struct TrySlot {
  size_t RomIndex = 0;             // of the image in the ROM, legacy ones counted
  std::string What;                // "Quorvel", "Vantrel", or what else it is
  bool ProjectDriver = false;      // Quorvel or Vantrel
  std::optional<uint32_t> Section; // the section table's fingerprint; none: unreadable
};

struct TryLogs {
  std::string DebugConsole; // the application's lines
  std::string Serial;       // COM1
  std::string Trace;        // QEMU's pci_cfg_read lines
  bool Finished = false;    // the application wrote its closing line
};

struct TryReading {
  struct Image {
    size_t Index = 0; // the application's number
    std::optional<uint32_t> Section;
    std::optional<size_t> Slot;     // into the slots, when the fingerprint matches one
    std::vector<std::string> Calls; // "LocateProtocol(...) = EFI_SUCCESS (0x0)", in order
  };
  std::vector<Image> Images;
  std::string IgdHandle;     // "0x1E521E18"
  std::string ConnectAnswer; // "EFI_SUCCESS (0x0)"; empty: not connected
  std::vector<std::string> QuorvelLines, VantrelLines, Faults;
  std::vector<std::string> IdReads; // "00:02.0 @0x0 -> 0x51b36" during the connect
  bool Finished = false;
};

// Only reads; never fails on any text.
TryReading ReadTry(const TryLogs &Logs, const std::vector<TrySlot> &Slots);

} // namespace igdrom
