// SPDX-License-Identifier: BSD-2-Clause
// Firmware images built byte by byte for the reader's tests, for what Debian ships no sample of:
// sections, files and volumes with their checksums, capsules and flash dumps around them, and
// option ROM images.
// Each function makes one layer from the bytes of the layer inside it.
#pragma once

#include "firmware/Guid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace build {

using Bytes = std::vector<uint8_t>;
using firmware::Guid;

constexpr uint8_t kFileTypeDriver = 0x07;
constexpr uint8_t kFileTypeVolumeImage = 0x0B;
constexpr uint8_t kSectionCompression = 0x01;
constexpr uint8_t kSectionGuidDefined = 0x02;
constexpr uint8_t kSectionPe32 = 0x10;
constexpr uint8_t kSectionTe = 0x12;
constexpr uint8_t kSectionVersion = 0x14;
constexpr uint8_t kSectionUi = 0x15;
constexpr uint8_t kSectionVolume = 0x17;
constexpr uint8_t kSectionRaw = 0x19;

extern const Guid kLzmaSection;
extern const Guid kLzmaX86Section;
extern const Guid kBrotliSection;
extern const Guid kTianoSection;
extern const Guid kFfs2;
extern const Guid kFfs3;

// A section of Type around Body; Large uses the 8-byte header whatever the size.
Bytes Section(uint8_t Type, const Bytes &Body, bool Large = false);
Bytes UiSection(const std::string &Name);
Bytes VersionSection(const std::string &Version);
// A GUID-defined section: its GUID, DataOffset, Attributes (0x01: processing required).
Bytes GuidDefined(const Guid &Definition, const Bytes &Data, uint16_t Attributes = 0x01);
// A compression section: UncompressedLength, CompressionType, then Stream.
Bytes Compressed(uint8_t Type, uint32_t Uncompressed, const Bytes &Stream);
// Sections in a list, each 4-byte aligned.
Bytes Concat(const std::vector<Bytes> &Sections);

struct FileOptions {
  uint8_t Type = kFileTypeDriver;
  bool Large = false;        // EFI_FFS_FILE_HEADER2, for FFSv3 volumes
  bool DataChecksum = false; // FFS_ATTRIB_CHECKSUM with a real data checksum
  uint8_t State = 0x07;      // as its bits read after the erase polarity: DATA_VALID
  bool ErasedOnes = true;    // the volume's polarity, which inverts the stored State
};
Bytes File(const Guid &Name, const Bytes &Sections, const FileOptions &Options = {});
// The header alone of a file of DataSize bytes after it, with the fixed data checksum.
Bytes FileHeader(const Guid &Name, uint64_t DataSize, const FileOptions &Options = {});

struct VolumeOptions {
  Guid FileSystem = kFfs2;
  bool ErasedOnes = true;
  uint64_t Size = 0; // 0: just large enough, in 4 KiB blocks
};
// A volume of Files (each 8-byte aligned), its free space erased, its header checksum set.
Bytes Volume(const std::vector<Bytes> &Files, const VolumeOptions &Options = {});
// The 0x48-byte header alone of a volume of Size bytes, its checksum set.
Bytes VolumeHeader(uint64_t Size, const VolumeOptions &Options = {});
// Sets the checksum of the volume header at Offset again, after a test changed the header.
void SetVolumeChecksum(Bytes &File, size_t Offset);

// The PE32 driver image the tests carry around: a small PE32+ x64 boot-service driver.
Bytes DriverImage(uint8_t Seed = 0x5A, uint32_t CodeSize = 0x100, uint16_t Machine = 0x8664);
// One driver file: the image, its UI and version sections.
Bytes DriverFile(const Guid &Name, const Bytes &Image, const std::string &UiName,
                 const FileOptions &Options = {});

// EFI_CAPSULE_HEADER around Body, under CapsuleGuid (EFI_CAPSULE_GUID by default).
Bytes Capsule(const Bytes &Body, const Guid *CapsuleGuid = nullptr);
// A firmware management capsule with one payload of image header Version around Image, listed
// Repeats times in its item list.
Bytes FmpCapsule(const Bytes &Image, uint32_t Version = 3, uint16_t Repeats = 1);
// AMI's Aptio capsule, its image at RomImageOffset.
Bytes AptioCapsule(const Bytes &Image);
// A flash dump: descriptor at 0x10, a fake ME region that holds a volume of its own, and the
// BIOS region with Bios in it.
Bytes FlashDump(const Bytes &MeVolume, const Bytes &Bios);
// One image of an option ROM around Body, at the offsets igd-rom packs at: CodeType (legacy or
// an x64 boot-service EFI image) and Compression in its headers, flagged as the last one or not.
Bytes RomImage(const Bytes &Body, uint8_t CodeType, uint16_t Compression, bool Last);

Guid TestGuid(uint8_t Number);

} // namespace build
