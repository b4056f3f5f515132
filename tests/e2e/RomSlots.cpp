// SPDX-License-Identifier: BSD-2-Clause
#include "RomSlots.h"

#include "rom/RomLayout.h"

namespace e2e {
namespace {

// The part of a PCI data structure that every revision has: up to the indicator byte.
constexpr UINT64 kPcirCommonLength = 0x18;

bool Holds(UINT64 RomSize, UINT64 Offset, UINT64 Length) {
  return Offset <= RomSize && Length <= RomSize - Offset;
}

// Reads one image's headers at Offset; false when they are not there or not sound.
bool ReadImage(const UINT8 *Rom, UINT64 RomSize, UINT64 Offset, rom::ExpansionRomHeader *Header,
               rom::PciDataStructure30 *Pcir) {
  if (!Holds(RomSize, Offset, sizeof(*Header))) {
    return false;
  }
  __builtin_memcpy(Header, Rom + Offset, sizeof(*Header));
  UINT64 PcirOffset = Offset + Header->PcirOffset;
  if (Header->Signature != rom::kRomSignature || !Holds(RomSize, PcirOffset, kPcirCommonLength)) {
    return false;
  }
  *Pcir = {};
  __builtin_memcpy(Pcir, Rom + PcirOffset, kPcirCommonLength);
  return Pcir->Signature == rom::kPcirSignature && Pcir->ImageLength != 0 &&
         Holds(RomSize, Offset, UINT64{Pcir->ImageLength} * rom::kUnitSize);
}

// The slot of an EFI image, or false when its header does not describe one inside the image.
bool EfiSlot(const UINT8 *Rom, UINT64 Offset, const rom::ExpansionRomHeader &Header,
             const rom::PciDataStructure30 &Pcir, ROM_SLOT *Slot) {
  UINT64 Initialized = UINT64{Header.InitializationSize} * rom::kUnitSize;
  if (Header.EfiSignature != rom::kEfiSignature ||
      Initialized > UINT64{Pcir.ImageLength} * rom::kUnitSize ||
      Header.EfiImageHeaderOffset >= Initialized) {
    return false;
  }
  Slot->RomOffset = Offset;
  Slot->Bytes = Rom + Offset + Header.EfiImageHeaderOffset;
  Slot->Size = Initialized - Header.EfiImageHeaderOffset;
  Slot->Compression = Header.CompressionType;
  return true;
}

} // namespace

UINTN FindEfiRomSlots(const UINT8 *Rom, UINT64 RomSize, ROM_SLOT *Slots, UINTN MaxSlots) {
  UINTN Found = 0;
  UINT64 Offset = 0;
  for (UINTN Index = 0; Found < MaxSlots; Index++) {
    rom::ExpansionRomHeader Header;
    rom::PciDataStructure30 Pcir;
    if (!ReadImage(Rom, RomSize, Offset, &Header, &Pcir)) {
      break;
    }
    if (Pcir.CodeType == rom::kCodeTypeEfi) {
      if (!EfiSlot(Rom, Offset, Header, Pcir, &Slots[Found])) {
        break;
      }
      Slots[Found++].ImageIndex = Index;
    }
    if ((Pcir.Indicator & rom::kIndicatorLastImage) != 0) {
      break;
    }
    Offset += UINT64{Pcir.ImageLength} * rom::kUnitSize;
  }
  return Found;
}

} // namespace e2e
