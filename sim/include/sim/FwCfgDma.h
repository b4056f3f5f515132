// SPDX-License-Identifier: BSD-2-Clause
// QEMU's fw_cfg device with its DMA interface. The guest writes the address of a 16-byte
// access record, big-endian, to the DMA address register: high half at 0x514, then low half at
// 0x518, which starts the transfer. The device reads the record (control, length, address, all
// big-endian), selects, reads or skips as control asks, and writes control back: 0 when done,
// its error bit when the transfer failed. The device reaches guest memory as the platform lets
// it: directly, or only through the IOMMU when the platform has one (an SEV guest).
//
// As QEMU, the device completes a transfer before the port write returns; a test can instead
// have it finish only after some PAUSEs of the processor, as a device working alongside it.
// Failures can be injected per transfer.
#pragma once

#include "sim/FwCfgDevice.h"

#include <optional>
#include <set>

namespace sim {

class FwCfgDmaDevice : public FwCfgDevice {
public:
  static constexpr UINT32 kControlError = 1u << 0;
  static constexpr UINT32 kControlRead = 1u << 1;
  static constexpr UINT32 kControlSkip = 1u << 2;
  static constexpr UINT32 kControlSelect = 1u << 3;
  static constexpr UINT32 kControlWrite = 1u << 4;

  // A transfer as the device found its record when it was started.
  struct Transfer {
    UINT64 RecordAddress = 0;
    UINT32 Control = 0;
    UINT32 Length = 0;
    UINT64 Address = 0;
    UINT16 Key = 0;      // the item read
    UINT64 Position = 0; // where in it the transfer began
    bool Failed = false;
  };

  using FwCfgDevice::FwCfgDevice;

  // The Nth transfer (1-based) fails part way: the device writes the first half of the bytes
  // and leaves control with its error bit set.
  void FailTransfer(unsigned Nth) { Failures_.insert(Nth); }
  // Each transfer completes at the Pauses-th PAUSE after it was started; 0 (the default): at
  // once.
  void SetCompletionDelay(unsigned Pauses) { Delay_ = Pauses; }

  const std::vector<Transfer> &Transfers() const { return Transfers_; }

  // Called on every PAUSE of the processor; true when the device finished a transfer.
  bool OnPause();

  void PortWrite(UINT16 Port, UINT8 Width, UINT32 Value) override;

private:
  struct Pending {
    size_t Index;
    unsigned PausesLeft;
  };

  bool DmaOffered() const;
  void Start(UINT64 RecordAddress);
  void Complete(size_t Index);
  // Length bytes of guest memory at Address as the device reaches them, or null.
  UINT8 *Reach(UINT64 Address, UINT64 Length);

  std::vector<Transfer> Transfers_;
  std::set<unsigned> Failures_;
  std::optional<Pending> Pending_;
  unsigned Delay_ = 0;
  UINT32 AddressHigh_ = 0;
};

} // namespace sim
