// SPDX-License-Identifier: BSD-2-Clause
// hostile-files DIRECTORY: writes the hostile firmware files and option ROMs of the readers'
// tests in their largest forms, each at most 64 MiB, for bench/run to time igd-rom scan on them.
#include "HostileBuilders.h"
#include "cli/Files.h"

#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr uint64_t kNearlyTheBudget = uint64_t{255} << 20;

build::Bytes Driver() {
  return build::Volume(
      {build::DriverFile(build::TestGuid(1), build::DriverImage(0x44), "SharedDxe")});
}

struct HostileFile {
  const char *Name;
  std::function<build::Bytes()> Make;
};

const HostileFile kFiles[] = {
    {"payloads-5-by-10-levels", [] { return hostile::OverlappingPayloads(5, 10, Driver()); }},
    {"payloads-6-by-10-levels", [] { return hostile::OverlappingPayloads(6, 10, Driver()); }},
    {"authenticated-payloads-6-by-10-levels",
     [] { return hostile::AuthenticatedPayloads(6, 10, Driver()); }},
    {"payloads-64-to-one-15-mib-image",
     [] {
       return hostile::OverlappingPayloads(
           64, 1,
           build::Volume({build::DriverFile(build::TestGuid(1), build::DriverImage(0x66, 15 << 20),
                                            "LargeDxe")}));
     }},
    {"payloads-64-each-a-different-64-mib-image",
     [] { return hostile::OverlappingImages(64, 64 << 20); }},
    {"lzma-64-streams-refused-after-255-mib",
     [] { return hostile::RefusedLzmaStreams(64, kNearlyTheBudget); }},
    {"lzma-refused-under-64-payloads-2-levels",
     [] {
       return hostile::OverlappingPayloads(
           64, 2,
           build::Volume(
               {build::File(build::TestGuid(1), hostile::RefusedLzmaSection(kNearlyTheBudget))}));
     }},
    {"volume-of-bad-24-byte-files-64-mib", [] { return hostile::BadFiles(64 << 20); }},
    {"efi-stream-valid-in-both-variants",
     [] {
       return build::Volume(
           {build::File(build::TestGuid(1), hostile::BothVariantsSection(16'000'000))});
     }},
    {"volumes-nested-10000-deep", [] { return hostile::NestedVolumes(10000); }},
    {"valid-empty-volume-headers-64-mib", [] { return hostile::EmptyVolumes(64 << 20); }},
    {"rom-of-16-mib-of-images-each-decoding-to-8-mib",
     [] { return hostile::CompressedRomImages(16 << 20, 8 << 20); }},
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hostile-files DIRECTORY\n");
    return 2;
  }
  for (const HostileFile &File : kFiles) {
    std::string Path = std::string(argv[1]) + "/" + File.Name;
    if (result::Result<void> Written = cli::WriteOutput(Path, File.Make()); !Written) {
      std::fprintf(stderr, "hostile-files: %s\n", Written.Reason().c_str());
      return 1;
    }
    std::printf("%s\n", Path.c_str());
  }
  return 0;
}
