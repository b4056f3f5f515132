// SPDX-License-Identifier: BSD-2-Clause
// opregion-fixture: writes the files a VM is given through fw_cfg, made by the fixture builder.
//   opregion-fixture opregion [--size BYTES] [--vbt-size BYTES] [--bdb-version N] FILE
//     a version 2.0 OpRegion of at least BYTES bytes (0x2000 by default; sizes that are not
//     page multiples are welcome) whose mailbox 4 holds a VBT with a checksum to repair
//   opregion-fixture bdsm-size [--length BYTES] VALUE FILE
//     VALUE as a little-endian count of LENGTH bytes (8, the well-formed length, by default)
// Numbers take a 0x prefix for hexadecimal.
#include "ByteOrder.h"
#include "fixtures/OpRegionBuilder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage(const char *Problem) {
  if (Problem != nullptr) {
    std::fprintf(stderr, "opregion-fixture: %s\n", Problem);
  }
  std::fprintf(stderr, "usage: opregion-fixture opregion [--size BYTES] [--vbt-size BYTES] "
                       "[--bdb-version N] FILE\n"
                       "       opregion-fixture bdsm-size [--length BYTES] VALUE FILE\n");
  return 2;
}

bool ParseNumber(const char *Text, uint64_t Limit, uint64_t *Value) {
  errno = 0;
  char *End = nullptr;
  unsigned long long Parsed = std::strtoull(Text, &End, 0);
  if (errno != 0 || End == Text || *End != '\0' || Text[0] == '-' || Parsed > Limit) {
    return false;
  }
  *Value = Parsed;
  return true;
}

bool WriteFile(const std::string &Path, const std::vector<uint8_t> &Bytes) {
  std::FILE *File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr) {
    std::fprintf(stderr, "opregion-fixture: %s: %s\n", Path.c_str(), std::strerror(errno));
    return false;
  }
  bool Ok = std::fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
  Ok = std::fclose(File) == 0 && Ok;
  if (!Ok) {
    std::fprintf(stderr, "opregion-fixture: %s: write failed\n", Path.c_str());
  }
  return Ok;
}

// Options of the form "--name VALUE" before the positional arguments.
struct Options {
  std::vector<std::pair<std::string, uint64_t>> Named;
  std::vector<std::string> Positional;
};

bool ParseOptions(int Count, char **Arguments, const std::vector<std::string> &Known,
                  uint64_t Limit, Options *Parsed) {
  for (int Index = 0; Index < Count; Index++) {
    std::string Argument = Arguments[Index];
    if (Argument.rfind("--", 0) != 0 || Argument == "--") {
      Parsed->Positional.push_back(Argument);
      continue;
    }
    bool IsKnown = false;
    for (const std::string &Name : Known) {
      IsKnown = IsKnown || Name == Argument;
    }
    uint64_t Value = 0;
    if (!IsKnown || Index + 1 >= Count || !ParseNumber(Arguments[Index + 1], Limit, &Value)) {
      std::fprintf(stderr, "opregion-fixture: bad option or value: %s\n", Argument.c_str());
      return false;
    }
    Parsed->Named.emplace_back(Argument, Value);
    Index++;
  }
  return true;
}

int MakeOpRegionFile(int Count, char **Arguments) {
  Options Parsed;
  if (!ParseOptions(Count, Arguments, {"--size", "--vbt-size", "--bdb-version"},
                    uint64_t{0xFFFF} * 16, &Parsed)) {
    return Usage(nullptr);
  }
  if (Parsed.Positional.size() != 1) {
    return Usage("opregion takes one FILE");
  }
  fixtures::OpRegionSpec Spec;
  fixtures::VbtSpec Vbt;
  Vbt.ValidChecksum = false;
  for (const auto &[Name, Value] : Parsed.Named) {
    if (Name == "--size") {
      Spec.MinimumSize = Value;
    } else if (Name == "--vbt-size" && Value >= 0x30 && Value <= 0x1800) {
      Vbt.Size = static_cast<uint16_t>(Value);
    } else if (Name == "--bdb-version" && Value <= 0xFFFF) {
      Vbt.BdbVersion = static_cast<uint16_t>(Value);
    } else {
      return Usage("--vbt-size takes 0x30 to 0x1800, --bdb-version at most 0xFFFF");
    }
  }
  Spec.MailboxVbt = fixtures::MakeVbt(Vbt);
  std::vector<uint8_t> Region = fixtures::MakeOpRegion(Spec);
  // MakeOpRegion never makes less than the mailbox needs; a smaller --size cuts it, so that
  // truncated OpRegions can be published too.
  if (Spec.MinimumSize < Region.size()) {
    Region.resize(Spec.MinimumSize);
  }
  return WriteFile(Parsed.Positional[0], Region) ? 0 : 1;
}

int MakeBdsmSizeFile(int Count, char **Arguments) {
  Options Parsed;
  if (!ParseOptions(Count, Arguments, {"--length"}, 64, &Parsed)) {
    return Usage(nullptr);
  }
  uint64_t Value = 0;
  if (Parsed.Positional.size() != 2 ||
      !ParseNumber(Parsed.Positional[0].c_str(), UINT64_MAX, &Value)) {
    return Usage("bdsm-size takes a VALUE and a FILE");
  }
  uint64_t Length = 8;
  for (const auto &Option : Parsed.Named) {
    Length = Option.second;
  }
  // Little-endian, as QEMU publishes it; a longer file is padded with zeros, a shorter one
  // keeps the low bytes.
  std::vector<uint8_t> Bytes(Length, 0);
  WriteLittleEndian(Bytes.data(), Value, std::min<uint64_t>(Length, sizeof(Value)));
  return WriteFile(Parsed.Positional[1], Bytes) ? 0 : 1;
}

} // namespace

int main(int Count, char **Arguments) {
  if (Count >= 2 &&
      (std::strcmp(Arguments[1], "--help") == 0 || std::strcmp(Arguments[1], "-h") == 0)) {
    Usage(nullptr);
    return 0;
  }
  if (Count >= 2 && std::strcmp(Arguments[1], "opregion") == 0) {
    return MakeOpRegionFile(Count - 2, Arguments + 2);
  }
  if (Count >= 2 && std::strcmp(Arguments[1], "bdsm-size") == 0) {
    return MakeBdsmSizeFile(Count - 2, Arguments + 2);
  }
  return Usage("the first argument is opregion or bdsm-size");
}
