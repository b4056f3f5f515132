// SPDX-License-Identifier: BSD-2-Clause
// igd-host's readers of what a host's text files say, on arbitrary bytes: dpkg's package
// records and the Debian version in them, /proc/iomem and /proc/cpuinfo; and the two ways that
// text leaves the tool. Whatever the bytes, the terminal form holds no control character and is
// UTF-8, and the JSON form is UTF-8.
#include "cli/Json.h"
#include "cli/Text.h"
#include "igd-host/PlatformReader.h"
#include "igd-host/QemuVersion.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void Require(bool Holds, const char *What) {
  if (!Holds) {
    std::fprintf(stderr, "host text: %s\n", What);
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  const std::string Text(reinterpret_cast<const char *>(Data), Size);
  const igdhost::QemuPackage Package = igdhost::InstalledQemuPackage(Text);
  igdhost::ParseQemuVersion(igdhost::UpstreamVersion(Package.Version));
  igdhost::ParseQemuVersion(igdhost::UpstreamVersion(Text));
  igdhost::PlatformFacts Facts;
  igdhost::ParseIomem(Text, Facts);
  igdhost::ParseCpuBits(Text);

  const std::string Shown = cli::Printable(Text);
  Require(cli::IsUtf8(Shown), "the terminal form is not UTF-8");
  for (char Character : Shown) {
    const auto Byte = static_cast<unsigned char>(Character);
    Require(Byte >= 0x20 && Byte != 0x7F, "a control character reaches the terminal");
  }
  std::ostringstream Json;
  cli::JsonWriter Writer(Json);
  Writer.BeginArray().String(Text).EndArray().Finish();
  Require(cli::IsUtf8(Json.str()), "the JSON is not UTF-8");
  Require(cli::IsUtf8(cli::JsonQuoted(Text)), "a quoted string is not UTF-8");
  return 0;
}
