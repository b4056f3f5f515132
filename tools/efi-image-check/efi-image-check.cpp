// SPDX-License-Identifier: BSD-2-Clause
// efi-image-check [--subsystem N] [--max-bytes N] [--sections] IMAGE...
// Checks that each image is a loadable UEFI image of the expected subsystem (11, boot-service
// driver, by default) that keeps the project's promises (NX_COMPAT, 4 KiB sections, W^X,
// 512-byte file alignment) and, with --max-bytes, its size; says what is wrong with each one
// that is not. With --sections it also lists the parts of each sound image, one line each:
// "  <part> <bytes in the file> <bytes used>", the headers first, then each section (for a
// section the bytes used are its size in memory, which may exceed what the file holds).
#include "cli/CommandLine.h"
#include "cli/Files.h"
#include "cli/Text.h"
#include "pe/ImageRules.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char *kUsage =
    "usage: efi-image-check [--subsystem N] [--max-bytes N] [--sections] IMAGE...\n";

int Usage(const std::string &Problem) {
  std::fprintf(stderr, "efi-image-check: %s\n%s", Problem.c_str(), kUsage);
  return 2;
}

// A decimal or 0x-prefixed number no larger than Limit.
std::optional<uint64_t> Number(const std::string &Text, uint64_t Limit) {
  if (Text.empty() || Text[0] == '-' || Text[0] == '+') {
    return std::nullopt;
  }
  errno = 0;
  char *End = nullptr;
  unsigned long long Value = std::strtoull(Text.c_str(), &End, 0);
  if (errno != 0 || *End != '\0' || Value > Limit) {
    return std::nullopt;
  }
  return Value;
}

struct Expectation {
  uint16_t Subsystem = pe::kSubsystemEfiBootServiceDriver;
  std::optional<uint64_t> MaxBytes;
  bool ListSections = false;
};

void ListSections(const pe::Image &Parsed) {
  std::printf("  headers %u %llu\n", Parsed.SizeOfHeaders,
              static_cast<unsigned long long>(Parsed.HeadersUsed));
  for (const pe::Section &Part : Parsed.Sections) {
    std::printf("  %s %u %u\n", Part.Name.c_str(), Part.RawSize, Part.VirtualSize);
  }
}

bool CheckOne(const std::string &Path, const Expectation &Expected) {
  auto Bytes = cli::ReadInput(Path);
  if (!Bytes) {
    std::fprintf(stderr, "efi-image-check: %s\n", Bytes.Reason().c_str());
    return false;
  }
  pe::ParseResult Result = pe::Parse(*Bytes);
  if (!Result) {
    std::fprintf(stderr, "%s: %s\n", Path.c_str(), Result.Reason().c_str());
    return false;
  }
  std::vector<std::string> Problems = pe::CheckUefiImage(*Result, Expected.Subsystem);
  for (std::string &Problem : pe::CheckNxImage(*Result)) {
    Problems.push_back(std::move(Problem));
  }
  if (Expected.MaxBytes && Bytes->size() > *Expected.MaxBytes) {
    Problems.push_back(std::to_string(Bytes->size()) + " bytes, more than the " +
                       std::to_string(*Expected.MaxBytes) + " allowed");
  }
  for (const std::string &Problem : Problems) {
    std::fprintf(stderr, "%s: %s\n", Path.c_str(), Problem.c_str());
  }
  if (Problems.empty()) {
    std::printf("%s: sound PE32+ x86-64 image, subsystem %u, %zu sections, %zu relocations, "
                "NX-compatible, %zu bytes\n",
                Path.c_str(), Expected.Subsystem, Result->Sections.size(),
                Result->Relocations.size(), Bytes->size());
    if (Expected.ListSections) {
      ListSections(*Result);
    }
  }
  return Problems.empty();
}

} // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> Words(argv + 1, argv + argc);
  constexpr cli::Option kOptions[] = {{"--subsystem"}, {"--max-bytes"}, {"--sections", false}};
  cli::Arguments Line = cli::Parse(Words, kOptions);
  if (!Line.Error.empty()) {
    return Usage(Line.Error);
  }
  if (Line.Help) {
    std::printf("%s", kUsage);
    return 0;
  }
  if (Line.Version) {
    std::printf("%s\n", cli::VersionLine("efi-image-check").c_str());
    return 0;
  }
  Expectation Expected;
  if (auto Text = Line.Value("--subsystem")) {
    auto Value = Number(*Text, 0xFFFF);
    if (!Value) {
      return Usage("--subsystem takes a number up to 65535, not '" + *Text + "'");
    }
    Expected.Subsystem = static_cast<uint16_t>(*Value);
  }
  if (auto Text = Line.Value("--max-bytes")) {
    Expected.MaxBytes = Number(*Text, UINT64_MAX);
    if (!Expected.MaxBytes) {
      return Usage("--max-bytes takes a number, not '" + *Text + "'");
    }
  }
  Expected.ListSections = Line.Has("--sections");
  if (Line.Operands.empty()) {
    return Usage("no image named");
  }
  bool Sound = true;
  for (const std::string &Path : Line.Operands) {
    Sound = CheckOne(Path, Expected) && Sound;
  }
  return Sound ? 0 : 1;
}
