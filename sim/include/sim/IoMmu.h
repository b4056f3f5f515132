// SPDX-License-Identifier: BSD-2-Clause
// The IOMMU protocol of an AMD SEV platform. Guest memory is encrypted, so a device reaches only
// what this protocol shares with it: buffers it allocates and maps as common buffers (at their
// device address, and at their own host address once mapped), and bounce buffers that stand in
// for a mapped range of private memory. A bounce buffer lies apart from the memory it stands for
// and has its own device address: what the device writes there reaches the caller's memory only
// when the mapping is unmapped, and what the caller wrote before a read mapping is all the
// device sees. Every member logs its call in the machine's call log ("IoMmu.Map", ...), where
// failures are injected as for any service.
#pragma once

#include "Pages.h"
#include "Protocol/IoMmu.h"

#include <cstddef>
#include <deque>
#include <map>
#include <vector>

namespace sim {

class UefiFirmware;

class IoMmu {
public:
  // Device addresses are handed out from here, far from any host address, so that a driver
  // that gives the device a host address where a device address belongs is caught.
  static constexpr UINT64 kDeviceAddressBase = 0x000F000000000000ULL;
  static constexpr UINT8 kBounceJunk = 0xDB;

  struct Mapping {
    IOMMU_OPERATION Operation = 0;
    UINT8 *Host = nullptr;
    UINTN Bytes = 0; // what the mapping covers
    EFI_PHYSICAL_ADDRESS DeviceAddress = 0;
    std::vector<UINT8> Bounce; // empty for a common buffer
    bool Live = true;
  };

  struct Buffer {
    EFI_PHYSICAL_ADDRESS Host = 0;
    UINTN Pages = 0;
    bool Live = true;
  };

  IoMmu();
  IoMmu(const IoMmu &) = delete;
  IoMmu &operator=(const IoMmu &) = delete;

  IOMMU_PROTOCOL Protocol{};

  // Publishes the protocol, as the platform does in an SEV guest. From then on the device
  // reaches guest memory only through this protocol.
  EFI_STATUS Install(UefiFirmware &Firmware);
  bool Installed() const { return Installed_; }

  // The Nth Map call (1-based) reports Bytes as the bytes mapped, fewer or more than asked; the
  // mapping covers no more than was asked, whatever it reports.
  void ReportMappedBytes(unsigned NthMap, UINTN Bytes);

  // The device's view: Length bytes at Address through a live mapping, or null when the device
  // cannot reach all of them.
  UINT8 *DeviceAccess(UINT64 Address, UINT64 Length);

  const std::deque<Mapping> &Mappings() const { return Mappings_; }
  const std::deque<Buffer> &Buffers() const { return Buffers_; }
  size_t LiveMappingCount() const;
  size_t LiveBufferCount() const;

  // The members behind Protocol.
  EFI_STATUS Map(IOMMU_OPERATION Operation, VOID *Host, UINTN *Bytes,
                 EFI_PHYSICAL_ADDRESS *DeviceAddress, VOID **MappingHandle);
  EFI_STATUS Unmap(VOID *MappingHandle);
  EFI_STATUS AllocateBuffer(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                            VOID **Host, UINT64 Attributes);
  EFI_STATUS FreeBuffer(UINTN Pages, VOID *Host);

private:
  Buffer *BufferHolding(EFI_PHYSICAL_ADDRESS Address, UINT64 Length);
  Mapping *LiveMapping(VOID *Handle);

  // Every record is kept, so that a handle (the address of its record) is never reused and a
  // stale one is caught; the live ones are also listed apart, in the order they were made, as
  // thousands of transfers leave thousands of dead records that no search should walk.
  std::deque<Mapping> Mappings_;
  std::deque<Buffer> Buffers_;
  std::vector<Mapping *> LiveMappings_;
  std::vector<Buffer *> LiveBuffers_;
  std::map<unsigned, UINTN> ReportedBytes_;
  unsigned MapCalls_ = 0;
  UINT64 NextDeviceAddress_ = kDeviceAddressBase;
  bool Installed_ = false;
  EFI_HANDLE Handle_ = nullptr;
};

} // namespace sim
