// SPDX-License-Identifier: BSD-2-Clause
// fuzz-seeds CORPUS: writes the seeds made from the tests' built files into CORPUS/<target>/, for
// the fuzz targets to start from parts that the first checks accept: hostile firmware files in
// small forms, and option ROMs whose EFI images are compressed in either variant. Run by hand
// when the builders change; the seeds are kept in tests/fuzz/corpus/.
#include "EfiEncoder.h"
#include "FirmwareBuilder.h"
#include "HostileBuilders.h"
#include "cli/Files.h"
#include "rom/RomLayout.h"

#include <cstdio>
#include <string>

namespace {

using build::Bytes;

// The last image of a ROM: a small driver stored with the UEFI standard's compression.
Bytes CompressedImage(uint8_t Seed, decompress::EfiVariant Variant) {
  return build::RomImage(efi_test::EncodeEfi(build::DriverImage(Seed, 0x200), Variant),
                         rom::kCodeTypeEfi, rom::kCompressionEfi, true);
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
  Bytes Legacy = build::RomImage(Bytes(0x200, 0xCB), 0, 0, false);
  Bytes Efi = CompressedImage(0x33, decompress::EfiVariant::Efi11);
  Legacy.insert(Legacy.end(), Efi.begin(), Efi.end());
  const Seed Seeds[] = {
      {"firmware_reader", "payloads-3-by-3-levels",
       hostile::OverlappingPayloads(3, 3, SmallVolume())},
      {"firmware_reader", "volumes-nested-30-deep", hostile::NestedVolumes(30)},
      {"firmware_reader", "bad-files", hostile::BadFiles(0x400)},
      {"firmware_reader", "empty-volume-headers", hostile::EmptyVolumes(0x200)},
      {"igd_rom_readers", "legacy-and-compressed-efi.rom", Legacy},
      {"igd_rom_readers", "tiano-compressed-efi.rom",
       CompressedImage(0x34, decompress::EfiVariant::Tiano)},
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
