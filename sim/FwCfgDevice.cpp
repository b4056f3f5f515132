// SPDX-License-Identifier: BSD-2-Clause
#include "sim/FwCfgDevice.h"

#include "sim/ByteStrings.h"
#include "sim/Machine.h"

#include <algorithm>
#include <cstring>

namespace sim {

// Emulates the QEMU fw_cfg device on I/O ports: a selector write chooses a keyed item and rewinds,
// then data-port reads return its bytes in turn. Files are ordinary items that are also listed in
// a directory item, rebuilt after each addition. The selected key, the item pointer and the
// position form one cursor, which byte reads and block reads both advance.
FwCfgDevice::FwCfgDevice(PortBus &Bus) : Bus_(Bus) {
  Bus_.Attach(kSelectorPort, kPortCount, *this);
  static constexpr UINT8 kQemu[] = {'Q', 'E', 'M', 'U'};
  SetSignature(kQemu);
  SetFeatures(kFeatureTraditional);
  RebuildDirectory();
}

FwCfgDevice::~FwCfgDevice() {
  Bus_.Detach(*this);
}

void FwCfgDevice::SetPresent(bool Present) {
  // Acting only on a change keeps a repeated call from attaching the ports twice.
  if (Present != Present_) {
    Present ? Bus_.Attach(kSelectorPort, kPortCount, *this) : Bus_.Detach(*this);
    Present_ = Present;
  }
}

void FwCfgDevice::SetFeatures(UINT32 Features) {
  SetItem(kIdKey, LittleEndianBytes(Features, 4));
}

void FwCfgDevice::SetItem(UINT16 Key, std::span<const UINT8> Bytes) {
  Items_[Key].assign(Bytes.begin(), Bytes.end());
  // The key just set may be the one selected while it had no item, so the cached pointer is looked
  // up again. Position_ stays as it was.
  SelectedItem_ = Item(Selected_);
}

const std::vector<UINT8> *FwCfgDevice::Item(UINT16 Key) const {
  auto Found = Items_.find(Key);
  return Found == Items_.end() ? nullptr : &Found->second;
}

UINT16 FwCfgDevice::AddFile(const std::string &Name, std::span<const UINT8> Bytes) {
  FileEntry Entry;
  Entry.Size = static_cast<UINT32>(Bytes.size());
  Entry.Key = NextFileKey_++;
  // QEMU keeps names to 55 characters so that the NUL always fits in the field.
  std::memcpy(Entry.Name.data(), Name.data(), std::min(Name.size(), kNameSize - 1));
  SetItem(Entry.Key, Bytes);
  AddDirectoryEntry(Entry);
  return Entry.Key;
}

void FwCfgDevice::AddDirectoryEntry(const FileEntry &Entry) {
  Files_.push_back(Entry);
  RebuildDirectory();
}

// The directory item: a big-endian count, then per file a big-endian size, a big-endian key,
// two reserved bytes and the 56-byte name field.
void FwCfgDevice::RebuildDirectory() {
  std::vector<UINT8> Directory;
  AppendBigEndian(Directory, Files_.size(), 4);
  // Each entry takes 4 + 2 + 2 + 56 = 64 bytes, so two files give a directory of 132 bytes. With
  // no files the item still exists and holds a zero count.
  for (const FileEntry &Entry : Files_) {
    AppendBigEndian(Directory, Entry.Size, 4);
    AppendBigEndian(Directory, Entry.Key, 2);
    AppendBigEndian(Directory, 0, 2);
    Directory.insert(Directory.end(), Entry.Name.begin(), Entry.Name.end());
  }
  SetItem(kFileDirKey, Directory);
}

UINT8 FwCfgDevice::NextByte() {
  const std::vector<UINT8> *Selected = SelectedItem_;
  UINT8 Byte = 0;
  // Past the end, or with no such item, the guest reads zeros, and the position advances all the
  // same.
  if (Selected != nullptr && Position_ < Selected->size()) {
    Byte = (*Selected)[Position_];
  }
  Position_++;
  return Byte;
}

void FwCfgDevice::NextBytes(UINT8 *Out, UINT64 Count) {
  const std::vector<UINT8> *Selected = SelectedItem_;
  UINT64 Available = 0;
  if (Selected != nullptr && Position_ < Selected->size()) {
    // With a 10-byte item at position 8, a request for 5 copies 2 bytes, zeroes the other 3 and
    // leaves the position at 13.
    Available = std::min<UINT64>(Count, Selected->size() - Position_);
    std::memcpy(Out, Selected->data() + Position_, Available);
  }
  std::memset(Out + Available, 0, Count - Available);
  Position_ += Count;
}

UINT32 FwCfgDevice::PortRead(UINT16 Port, UINT8 Width) {
  if (Port == kDataPort && Width == 1) {
    return NextByte();
  }
  Machine::Current().Fault("fw_cfg: unsupported read of port " + std::to_string(Port) + " width " +
                           std::to_string(Width));
  return 0;
}

void FwCfgDevice::PortWrite(UINT16 Port, UINT8 Width, UINT32 Value) {
  if (Port == kSelectorPort && Width == 2) {
    Selected_ = static_cast<UINT16>(Value);
    // Selecting an absent key is no fault: the pointer becomes null and reads return zeros.
    SelectedItem_ = Item(Selected_);
    Position_ = 0;
    return;
  }
  Machine::Current().Fault("fw_cfg: unsupported write of port " + std::to_string(Port) + " width " +
                           std::to_string(Width));
}

} // namespace sim
