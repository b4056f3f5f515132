// SPDX-License-Identifier: BSD-2-Clause
// One boot of both drivers, loaded as images on a fresh simulated machine, in the order a
// scenario gives, with chosen calls failing; and everything about the machine afterwards that
// the sweep judges the drivers by.
#pragma once

#include "sim/CallLog.h"
#include "sim/PciBus.h"
#include "sim/PhysicalMemory.h"

#include "Igd.h"
#include "Uefi/Uefi.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sweep {

// The PCI I/O instances every scenario offers, in this order.
enum DeviceIndex : int { kIgd = 0, kSecondVga = 1, kOtherVendor = 2, kDeviceCount = 3 };

struct Scenario {
  const char *Name;
  bool Dma = false;
  bool Sev = false;
  // The IGD's PCI I/O instance exists before Quorvel starts, so the entry's own signal runs the
  // handler for it; otherwise it arrives after both entries.
  bool IgdBeforeQuorvel = false;
  bool VantrelFirst = false;
  unsigned GetVbtCalls = 2;
  // The IGD as QEMU presents one of this device ID, and the register that takes its base.
  UINT16 IgdDeviceId = 0x3E92;
  UINT32 BdsmRegister = IGD_BDSM_OFFSET;
};

// The failures of one run: the Nth call of each service named returns Status, and the Nth
// IOMMU map may report fewer bytes mapped than it was asked for.
struct Injection {
  struct Failure {
    std::string Service;
    unsigned Nth;
    bool operator==(const Failure &) const = default;
  };
  std::vector<Failure> Failures;
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  struct ShortMapping {
    unsigned Nth;
    UINTN Reported;
  };
  std::optional<ShortMapping> ShortMap;

  std::string Describe() const;
};

struct PhaseResult {
  enum Kind { kInstall, kQuorvelEntry, kVantrelEntry, kGetVbtData };
  Kind What = kInstall;
  int Device = -1; // for an installation
  std::string Name;
  size_t FirstCall = 0; // index in the call log of the phase's first call
  size_t EndCall = 0;
  bool Ran = false;
  bool Halted = false;
  std::optional<EFI_STATUS> Status; // entries and GetVbtData; none when the protocol was absent
  EFI_PHYSICAL_ADDRESS VbtAddress = 0;
  UINT32 VbtSize = 0;
  bool VbtCopyAllocated = false; // the handed-out copy was allocated when the call returned
};

struct PageRange {
  EFI_PHYSICAL_ADDRESS Start = 0;
  UINT64 Pages = 0;
};

struct DeviceResult {
  std::vector<struct sim::PciConfigSpace::Write> Writes;
  const void *Protocol = nullptr; // the instance's address, as it shows in the call log
};

struct Outcome {
  std::vector<PhaseResult> Phases;
  std::vector<sim::CallLog::Call> Calls;
  // Page number to memory type, allocated pages only, before the first phase and at the end.
  std::map<UINT64, EFI_MEMORY_TYPE> PagesBefore;
  std::map<UINT64, EFI_MEMORY_TYPE> PagesAfter;
  DeviceResult Devices[kDeviceCount];
  UINT32 BdsmRegister = IGD_BDSM_OFFSET; // the scenario's
  size_t OpenEvents = 0;
  size_t LiveRegistrations = 0;
  bool VantrelInstalled = false;
  size_t LiveIoMmuBuffers = 0;
  std::vector<PageRange> IoMmuBufferRanges; // of the live buffers
  size_t LiveIoMmuMappings = 0;
  std::vector<std::string> Faults;
  std::string HaltReason;
  std::string Serial;
  // Of every register write that stayed: do its pages hold what they should?
  std::vector<std::string> ContentErrors;

  int DeviceOf(UINT64 Protocol) const;
  size_t HaltedPhase() const; // Phases.size() when no phase halted
};

// The fw_cfg file contents every scenario publishes.
const std::vector<UINT8> &OpRegionFile();
constexpr UINT64 kBdsmSize = (2ull << 20) + 1; // not a whole number of pages: 513 pages

Outcome RunBoot(const Scenario &What, const Injection &Failures);

} // namespace sweep
