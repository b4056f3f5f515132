// SPDX-License-Identifier: BSD-2-Clause
#include "sim/FwCfgDma.h"

#include "ByteOrder.h"
#include "FaultText.h"
#include "sim/Machine.h"

namespace sim {
namespace {

// Adds the DMA interface to the fw_cfg device: the guest writes the address of a control record in
// two halves, and the low half starts the transfer. The record is read and logged at the start,
// then carried out at once or after a set number of processor pauses. Both the record and the data
// buffer are resolved through Reach, and the outcome is written back into the record's control
// word.
constexpr UINT64 kRecordSize = 16;

} // namespace

bool FwCfgDmaDevice::DmaOffered() const {
  const std::vector<UINT8> *Id = Item(kIdKey);
  // The feature word is stored little-endian, so its low bits are in the first byte. Reading the
  // item each time makes a feature change effective at once.
  return Id != nullptr && !Id->empty() && ((*Id)[0] & kFeatureDma) != 0;
}

void FwCfgDmaDevice::PortWrite(UINT16 Port, UINT8 Width, UINT32 Value) {
  bool DmaPort = Port == kDmaAddressHighPort || Port == kDmaAddressLowPort;
  if (!DmaPort) {
    FwCfgDevice::PortWrite(Port, Width, Value);
    return;
  }
  if (Width != 4 || !DmaOffered()) {
    Machine::Current().Fault(
        "fw_cfg: DMA address register written at port " + Hex(Port) +
        (DmaOffered() ? " with a width other than 32 bits" : " while the device offers no DMA"));
    return;
  }
  // The register is big-endian: the guest writes each half with its bytes reversed.
  if (Port == kDmaAddressHighPort) {
    // Only latched here, so the high half must be written before the low one.
    AddressHigh_ = SwapBytes32(Value);
    return;
  }
  // For example, a high write of 0x01000000 and a low write of 0x00F0AD12 give the address
  // 0x112ADF000.
  Start((UINT64{AddressHigh_} << 32) | SwapBytes32(Value));
}

UINT8 *FwCfgDmaDevice::Reach(UINT64 Address, UINT64 Length) {
  Machine &M = Machine::Current();
  // With an IOMMU installed there is no fallback to plain memory: an address outside the live
  // mappings yields null.
  if (M.Iommu.Installed()) {
    return M.Iommu.DeviceAccess(Address, Length);
  }
  if (Address == 0) {
    return nullptr;
  }
  if (PhysicalMemory::InWindow(Address, Length)) {
    return M.Memory.IsAllocated(Address, Length) ? reinterpret_cast<UINT8 *>(Address) : nullptr;
  }
  // Outside the RAM window lie the driver's stack and data, which the firmware's processor
  // and devices share like any other memory.
  return reinterpret_cast<UINT8 *>(Address);
}

void FwCfgDmaDevice::Start(UINT64 RecordAddress) {
  Machine &M = Machine::Current();
  if (Pending_) {
    M.Fault("fw_cfg: DMA transfer started while one is still running");
    return;
  }
  const UINT8 *Record = Reach(RecordAddress, kRecordSize);
  if (Record == nullptr) {
    // The device cannot even read the record, let alone report on it: nothing happens.
    M.Fault("fw_cfg: DMA record at " + Hex(RecordAddress) + " is out of the device's reach");
    return;
  }
  Transfer Entry;
  Entry.RecordAddress = RecordAddress;
  Entry.Control = static_cast<UINT32>(ReadBigEndian(Record, 4));
  Entry.Length = static_cast<UINT32>(ReadBigEndian(Record + 4, 4));
  Entry.Address = ReadBigEndian(Record + 8, 8);
  Transfers_.push_back(Entry);
  if (Delay_ == 0) {
    Complete(Transfers_.size() - 1);
  } else {
    Pending_ = Pending{Transfers_.size() - 1, Delay_};
  }
}

bool FwCfgDmaDevice::OnPause() {
  // With a delay of 3, two pauses return false and the third completes the transfer.
  if (!Pending_ || --Pending_->PausesLeft != 0) {
    return false;
  }
  // The index is copied out first because the reset destroys it.
  size_t Index = Pending_->Index;
  Pending_.reset();
  Complete(Index);
  return true;
}

void FwCfgDmaDevice::Complete(size_t Index) {
  Machine &M = Machine::Current();
  Transfer &Entry = Transfers_[Index];
  if ((Entry.Control & kControlSelect) != 0) {
    // The key is in the upper 16 bits. Selecting rewinds the item, so a combined select and read
    // starts at its first byte.
    FwCfgDevice::PortWrite(kSelectorPort, 2, Entry.Control >> 16);
  }
  Entry.Key = SelectedKey();
  Entry.Position = Position();
  // Failures_ counts transfers from 1. A failing read or skip still processes half the length,
  // rounded down: 4 bytes of 9.
  bool Failed = Failures_.count(static_cast<unsigned>(Index + 1)) != 0;
  UINT64 Length = Failed ? Entry.Length / 2 : Entry.Length;
  if ((Entry.Control & kControlWrite) != 0) {
    // Items are read-only to the guest here.
    Failed = true;
  } else if ((Entry.Control & kControlRead) != 0) {
    UINT8 *Destination = Reach(Entry.Address, Length);
    // A zero-length read needs no reachable destination.
    if (Destination == nullptr && Length != 0) {
      M.Fault("fw_cfg: DMA destination " + Hex(Entry.Address) + " is out of the device's reach");
      Failed = true;
    } else if (Length != 0) {
      NextBytes(Destination, Length);
    }
  } else if ((Entry.Control & kControlSkip) != 0) {
    for (UINT64 Offset = 0; Offset < Length; Offset++) {
      NextByte();
    }
  }
  Entry.Failed = Failed;
  // Resolved again because a delayed transfer may outlive the mapping that covered the record at
  // the start.
  UINT8 *Record = Reach(Entry.RecordAddress, kRecordSize);
  if (Record == nullptr) {
    M.Fault("fw_cfg: DMA record at " + Hex(Entry.RecordAddress) + " went out of reach");
    return;
  }
  WriteBigEndian(Record, Failed ? kControlError : 0, 4);
}

} // namespace sim
