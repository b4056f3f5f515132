// SPDX-License-Identifier: BSD-2-Clause
// fuzz-seeds CORPUS: writes the seeds made from the tests' built files into CORPUS/<target>/, for
// the fuzz targets to start from parts that the first checks accept: hostile firmware files in
// small forms, and an option ROM whose EFI image is compressed beside a legacy one. Run by hand
// when the builders change; the seeds are kept in tests/fuzz/corpus/.
#include "EfiEncoder.h"
#include "FirmwareBuilder.h"
#include "HostileBuilders.h"
#include "cli/Files.h"
#include "rom/RomLayout.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using build::Bytes;

// One ROM image of Body at its packed offsets, CodeType and Compression in its headers.
Bytes RomImage(const Bytes &Body, uint8_t CodeType, uint16_t Compression, bool Last) {
  const uint64_t Units = (rom::kPackedPeOffset + Body.size() + rom::kUnitSize - 1) / rom::kUnitSize;
  Bytes Out(Units * rom::kUnitSize, 0);
  rom::ExpansionRomHeader Header{};
  Header.Signature = rom::kRomSignature;
  Header.InitializationSize = static_cast<uint16_t>(Units);
  Header.EfiSignature = CodeType == rom::kCodeTypeEfi ? rom::kEfiSignature : 0;
  Header.EfiSubsystem = 11;
  Header.EfiMachineType = 0x8664;
  Header.CompressionType = Compression;
  Header.EfiImageHeaderOffset = rom::kPackedPeOffset;
  Header.PcirOffset = rom::kPackedPcirOffset;
  rom::PciDataStructure30 Pcir{};
  Pcir.Signature = rom::kPcirSignature;
  Pcir.VendorId = rom::kDefaultVendorId;
  Pcir.Length = rom::kPcirLength30;
  Pcir.Revision = rom::kPcirRevision30;
  Pcir.ClassCode[2] = 0x03;
  Pcir.ImageLength = static_cast<uint16_t>(Units);
  Pcir.CodeType = CodeType;
  Pcir.Indicator = Last ? rom::kIndicatorLastImage : 0;
  std::memcpy(Out.data(), &Header, sizeof(Header));
  std::memcpy(Out.data() + rom::kPackedPcirOffset, &Pcir, sizeof(Pcir));
  std::copy(Body.begin(), Body.end(), Out.begin() + rom::kPackedPeOffset);
  return Out;
}

Bytes SmallVolume() {
  return build::Volume(
      {build::DriverFile(build::TestGuid(1), build::DriverImage(0x44, 0x40), "SeedDxe")});
}

struct Seed {
  const char *Target;
  const char *Name;
  Bytes Bytes;
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz-seeds CORPUS\n");
    return 2;
  }
  Bytes Legacy = RomImage(Bytes(0x200, 0xCB), 0, 0, false);
  Bytes Efi =
      RomImage(efi_test::EncodeEfi(build::DriverImage(0x33, 0x200), decompress::EfiVariant::Efi11),
               rom::kCodeTypeEfi, 1, true);
  Legacy.insert(Legacy.end(), Efi.begin(), Efi.end());
  const Seed Seeds[] = {
      {"firmware_reader", "payloads-3-by-3-levels",
       hostile::OverlappingPayloads(3, 3, SmallVolume())},
      {"firmware_reader", "volumes-nested-30-deep", hostile::NestedVolumes(30)},
      {"firmware_reader", "bad-files", hostile::BadFiles(0x400)},
      {"firmware_reader", "empty-volume-headers", hostile::EmptyVolumes(0x200)},
      {"igd_rom_readers", "legacy-and-compressed-efi.rom", Legacy},
  };
  for (const Seed &One : Seeds) {
    std::string Path = std::string(argv[1]) + "/" + One.Target + "/" + One.Name;
    if (result::Result<void> Written = cli::WriteOutput(Path, One.Bytes); !Written) {
      std::fprintf(stderr, "fuzz-seeds: %s\n", Written.Reason().c_str());
      return 1;
    }
  }
  return 0;
}
