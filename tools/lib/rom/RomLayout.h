// SPDX-License-Identifier: BSD-2-Clause
// The records of a PCI expansion ROM that carries UEFI images: the expansion ROM header with its
// EFI fields, and the PCI 3.0 data structure ("PCIR") it points at. Both are little-endian and
// unaligned in the ROM, so they are copied in and out with memcpy, never cast in place.
#pragma once

// The C headers, which a freestanding build has too: the end-to-end test application walks
// the ROMs that firmware holds with these same records.
#include <stddef.h>
#include <stdint.h>

namespace rom {

constexpr uint16_t kRomSignature = 0xAA55; // the bytes 55 AA
constexpr uint32_t kEfiSignature = 0x0EF1;
constexpr uint32_t kPcirSignature = 0x52494350; // "PCIR"
constexpr uint16_t kPcirLength30 = 0x1C;
constexpr uint8_t kPcirRevision30 = 3;
constexpr uint8_t kCodeTypeLegacy = 0;
constexpr uint8_t kCodeTypeEfi = 3;
constexpr uint8_t kIndicatorLastImage = 0x80;
constexpr uint16_t kCompressionNone = 0;
constexpr uint16_t kCompressionEfi = 1;      // the UEFI standard's compression
constexpr uint32_t kClassCodeVga = 0x030000; // base class 03, sub-class 00, interface 00

constexpr uint64_t kUnitSize = 512; // sizes in the headers count 512-byte units
constexpr uint64_t kMaxRomSize = uint64_t{16} * 1024 * 1024;
constexpr uint16_t kDefaultVendorId = 0x8086;

#pragma pack(push, 1)
struct ExpansionRomHeader {
  uint16_t Signature;
  uint16_t InitializationSize;
  uint32_t EfiSignature;
  uint16_t EfiSubsystem;
  uint16_t EfiMachineType;
  uint16_t CompressionType;
  uint8_t Reserved[8];
  uint16_t EfiImageHeaderOffset;
  uint16_t PcirOffset;
};

struct PciDataStructure30 {
  uint32_t Signature;
  uint16_t VendorId;
  uint16_t DeviceId;
  uint16_t DeviceListOffset;
  uint16_t Length;
  uint8_t Revision;
  uint8_t ClassCode[3]; // programming interface, sub-class, base class
  uint16_t ImageLength;
  uint16_t CodeRevision;
  uint8_t CodeType;
  uint8_t Indicator;
  uint16_t MaxRuntimeImageLength;
  uint16_t ConfigUtilityCodeHeaderPointer;
  uint16_t DmtfClpEntryPointPointer;
};
#pragma pack(pop)

static_assert(sizeof(ExpansionRomHeader) == 0x1A);
static_assert(offsetof(ExpansionRomHeader, InitializationSize) == 0x02);
static_assert(offsetof(ExpansionRomHeader, EfiSignature) == 0x04);
static_assert(offsetof(ExpansionRomHeader, EfiSubsystem) == 0x08);
static_assert(offsetof(ExpansionRomHeader, EfiMachineType) == 0x0A);
static_assert(offsetof(ExpansionRomHeader, CompressionType) == 0x0C);
static_assert(offsetof(ExpansionRomHeader, EfiImageHeaderOffset) == 0x16);
static_assert(offsetof(ExpansionRomHeader, PcirOffset) == 0x18);

static_assert(sizeof(PciDataStructure30) == kPcirLength30);
static_assert(offsetof(PciDataStructure30, VendorId) == 0x04);
static_assert(offsetof(PciDataStructure30, DeviceId) == 0x06);
static_assert(offsetof(PciDataStructure30, Length) == 0x0A);
static_assert(offsetof(PciDataStructure30, Revision) == 0x0C);
static_assert(offsetof(PciDataStructure30, ClassCode) == 0x0D);
static_assert(offsetof(PciDataStructure30, ImageLength) == 0x10);
static_assert(offsetof(PciDataStructure30, CodeType) == 0x14);
static_assert(offsetof(PciDataStructure30, Indicator) == 0x15);

// Where the packer puts things inside each image: the PCIR right after the header, on the
// 4-byte boundary that PCI requires of it, and the PE image on the next 16-byte boundary.
constexpr uint16_t kPackedPcirOffset = 0x1C;
constexpr uint16_t kPackedPeOffset = 0x40;
static_assert(kPackedPcirOffset >= sizeof(ExpansionRomHeader) && kPackedPcirOffset % 4 == 0);
static_assert(kPackedPeOffset >= kPackedPcirOffset + sizeof(PciDataStructure30));

} // namespace rom
