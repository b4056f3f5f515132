// SPDX-License-Identifier: BSD-2-Clause
// efi-image-check [--subsystem N] IMAGE...
// Checks that each image is a loadable UEFI image of the expected subsystem (11, boot-service
// driver, by default) and says what is wrong with each one that is not.
#include "cli/Files.h"
#include "pe/ImageRules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: efi-image-check [--subsystem N] IMAGE...\n");
  return 2;
}

bool CheckOne(const std::string &Path, uint16_t Subsystem) {
  std::string Error;
  auto Bytes = cli::ReadInput(Path, Error);
  if (!Bytes) {
    std::fprintf(stderr, "efi-image-check: %s\n", Error.c_str());
    return false;
  }
  pe::ParseResult Result = pe::Parse(*Bytes);
  if (!Result.Parsed) {
    std::fprintf(stderr, "%s: %s\n", Path.c_str(), Result.Error.c_str());
    return false;
  }
  std::vector<std::string> Problems = pe::CheckUefiImage(*Result.Parsed, Subsystem);
  for (const std::string &Problem : Problems) {
    std::fprintf(stderr, "%s: %s\n", Path.c_str(), Problem.c_str());
  }
  if (Problems.empty()) {
    std::printf("%s: sound PE32+ x86-64 image, subsystem %u, %zu sections, %zu relocations\n",
                Path.c_str(), Subsystem, Result.Parsed->Sections.size(),
                Result.Parsed->Relocations.size());
  }
  return Problems.empty();
}

} // namespace

int main(int argc, char **argv) {
  uint16_t Subsystem = pe::kSubsystemEfiBootServiceDriver;
  int First = 1;
  if (argc > 2 && std::strcmp(argv[1], "--subsystem") == 0) {
    char *End = nullptr;
    unsigned long Value = std::strtoul(argv[2], &End, 0);
    if (*End != '\0' || Value > 0xFFFF) {
      return Usage();
    }
    Subsystem = static_cast<uint16_t>(Value);
    First = 3;
  }
  if (First >= argc) {
    return Usage();
  }
  bool Sound = true;
  for (int Index = First; Index < argc; Index++) {
    Sound = CheckOne(argv[Index], Subsystem) && Sound;
  }
  return Sound ? 0 : 1;
}
