// SPDX-License-Identifier: BSD-2-Clause
// An SPI flash dump (flashrom -p internal -r) that starts with an Intel flash descriptor: its
// region table says where the BIOS region lies, and only that region holds the volumes; the
// Intel ME region beside it holds look-alikes of its own.
#include "cli/Text.h"
#include "firmware/Containers.h"

namespace firmware {
namespace {

constexpr uint32_t kDescriptorSignature = 0x0FF0A55A;
constexpr unsigned kRegionBios = 1;
constexpr unsigned kRegionSecondaryBios = 6;

struct Region {
  uint64_t Base = 0;
  uint64_t Limit = 0; // the last byte's offset
  bool Used() const { return Limit >= Base; }
};

// Chipsets from the 100 series on (descriptor version 2) widen the region fields; their
// component section sets a read clock other than 20 MHz, which version 1 never did.
uint32_t RegionMask(View Data, uint64_t Descriptor) {
  uint64_t Components = uint64_t{Data.Get<uint32_t>(Descriptor + 4) & 0xFF} << 4;
  if (!Data.Has(Components, 4)) {
    return 0xFFF;
  }
  return ((Data.Get<uint32_t>(Components) >> 17) & 7) == 0 ? 0xFFF : 0x7FFF;
}

std::optional<Region> RegionAt(View Data, uint64_t Descriptor, unsigned Index) {
  uint64_t Regions = uint64_t{(Data.Get<uint32_t>(Descriptor + 4) >> 16) & 0xFF} << 4;
  if (!Data.Has(Regions + uint64_t{4} * Index, 4)) {
    return std::nullopt;
  }
  uint32_t Entry = Data.Get<uint32_t>(Regions + uint64_t{4} * Index);
  uint32_t Mask = RegionMask(Data, Descriptor);
  return Region{uint64_t{Entry & Mask} << 12, (uint64_t{(Entry >> 16) & Mask} << 12) | 0xFFF};
}

// Scans one BIOS region for volumes; false when the region is not there to scan.
bool ScanRegion(Walk &State, View Data, const Region &Bios, const std::string &Name) {
  if (!Bios.Used() || Bios.Base >= Data.Size()) {
    return false;
  }
  uint64_t Length = Bios.Limit - Bios.Base + 1;
  if (Length > Data.Size() - Bios.Base) {
    State.Problem("the " + Name + " " + cli::Hex(Bios.Base) + "-" + cli::Hex(Bios.Limit) +
                  " runs past the end of the dump: the dump is cut short");
    Length = Data.Size() - Bios.Base;
  }
  State.Container("Intel flash descriptor, " + Name + " " + cli::Hex(Bios.Base) + "-" +
                  cli::Hex(Bios.Limit));
  if (Step Here{State, Name + "@" + cli::Hex(Bios.Base)}) {
    ScanForVolumes(State, *Data.Sub(Bios.Base, Length));
  }
  return true;
}

} // namespace

bool ReadFlashDescriptor(Walk &State, View Data) {
  uint64_t Descriptor = 0;
  if (Data.Has(0x10, 4) && Data.Get<uint32_t>(0x10) == kDescriptorSignature) {
    Descriptor = 0x10;
  } else if (!Data.Has(0, 4) || Data.Get<uint32_t>(0) != kDescriptorSignature) {
    return false;
  }
  if (!Data.Has(Descriptor, 16)) {
    return false;
  }
  std::optional<Region> Bios = RegionAt(Data, Descriptor, kRegionBios);
  std::optional<Region> Secondary = RegionAt(Data, Descriptor, kRegionSecondaryBios);
  bool Scanned = Bios && ScanRegion(State, Data, *Bios, "bios-region");
  if (Secondary && Secondary->Used() && RegionMask(Data, Descriptor) == 0x7FFF) {
    Scanned = ScanRegion(State, Data, *Secondary, "secondary-bios-region") || Scanned;
  }
  if (!Scanned) {
    State.Problem("the flash descriptor names no BIOS region inside the dump: the whole dump "
                  "is searched for volumes");
    ScanForVolumes(State, Data);
  }
  return true;
}

} // namespace firmware
