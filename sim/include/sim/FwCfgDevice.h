// SPDX-License-Identifier: BSD-2-Clause
// QEMU's firmware configuration device on its x86 I/O ports: numbered items, a file directory
// built from named files, one selector and one read position for the whole machine. Writing a
// key to the selector port selects that item and restarts reading at its first byte; each read
// of the data port returns the next byte, and zero once the item is exhausted or when the key
// names no item. The signature and feature items are options a test can change.
#pragma once

#include "sim/PortBus.h"

#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace sim {

class FwCfgDevice : public PortDevice {
public:
  static constexpr UINT16 kSelectorPort = 0x510;
  static constexpr UINT16 kDataPort = 0x511;
  static constexpr UINT16 kDmaAddressHighPort = 0x514;
  static constexpr UINT16 kDmaAddressLowPort = 0x518;
  static constexpr UINT16 kPortCount = 12; // 0x510 to 0x51B

  static constexpr UINT16 kSignatureKey = 0x0000;
  static constexpr UINT16 kIdKey = 0x0001;
  static constexpr UINT16 kFileDirKey = 0x0019;
  static constexpr UINT16 kFirstFileKey = 0x0020;
  static constexpr UINT32 kFeatureTraditional = 1u << 0;
  static constexpr UINT32 kFeatureDma = 1u << 1;
  static constexpr size_t kNameSize = 56;

  // A directory entry exactly as it lies in the directory item.
  struct FileEntry {
    UINT32 Size = 0;
    UINT16 Key = 0;
    std::array<UINT8, kNameSize> Name{};
  };

  // Attached to the bus with signature "QEMU" and the traditional interface only.
  explicit FwCfgDevice(PortBus &Bus);
  ~FwCfgDevice() override;

  // Takes the device off the bus (its ports then float) or puts it back.
  void SetPresent(bool Present);
  void SetSignature(std::span<const UINT8> Bytes) { SetItem(kSignatureKey, Bytes); }
  void SetFeatures(UINT32 Features);

  void SetItem(UINT16 Key, std::span<const UINT8> Bytes);
  const std::vector<UINT8> *Item(UINT16 Key) const;
  // Publishes a file under the next free key and lists it in the directory; returns the key.
  UINT16 AddFile(const std::string &Name, std::span<const UINT8> Bytes);
  // Lists an entry as given, for directories no well-behaved host would write.
  void AddDirectoryEntry(const FileEntry &Entry);
  // Replaces the directory item with raw bytes; AddFile and AddDirectoryEntry rebuild it.
  void SetRawDirectory(std::span<const UINT8> Bytes) { SetItem(kFileDirKey, Bytes); }

  UINT16 SelectedKey() const { return Selected_; }
  UINT64 Position() const { return Position_; }

  UINT32 PortRead(UINT16 Port, UINT8 Width) override;
  void PortWrite(UINT16 Port, UINT8 Width, UINT32 Value) override;

protected:
  // The byte at the read position of the selected item, which then advances.
  UINT8 NextByte();
  // The next Count bytes at once, as that many NextByte calls would give them.
  void NextBytes(UINT8 *Out, UINT64 Count);

  PortBus &Bus_;

private:
  void RebuildDirectory();

  std::map<UINT16, std::vector<UINT8>> Items_;
  std::vector<FileEntry> Files_;
  UINT16 NextFileKey_ = kFirstFileKey;
  UINT16 Selected_ = 0;
  // The selected item, looked up once per selection: map entries never move.
  const std::vector<UINT8> *SelectedItem_ = nullptr;
  UINT64 Position_ = 0;
  bool Present_ = true;
};

} // namespace sim
