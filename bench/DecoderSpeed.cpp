// SPDX-License-Identifier: BSD-2-Clause
// decoder-speed: how fast the decompressors of tools/lib/decompress decode, for bench/run, which
// compares them with xz and brotli on the same streams. For each stream, the best of three
// decodes; the EFI standard compression's streams (of both variants) come from the test
// encoder. Each decode must give the sample back.
//
//   decoder-speed SAMPLE LZMA LZMA_X86 BROTLI
//
// Prints one line per format: its name, the stream's size in bytes and the best time in
// seconds.
#include "EfiEncoder.h"
#include "cli/Files.h"
#include "decompress/Decompress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kRepeats = 3;

std::vector<uint8_t> Slurp(const char *Path) {
  result::Result<std::vector<uint8_t>> File = cli::ReadInput(Path);
  if (!File) {
    std::fprintf(stderr, "decoder-speed: %s\n", File.Reason().c_str());
    std::exit(1);
  }
  return *File;
}

bool Time(const char *Name, const std::vector<uint8_t> &Stream, const std::vector<uint8_t> &Sample,
          const std::function<decompress::Decoded(std::span<const uint8_t>)> &Decode) {
  double Best = 0;
  for (int Repeat = 0; Repeat < kRepeats; Repeat++) {
    auto Start = std::chrono::steady_clock::now();
    decompress::Decoded Decoded = Decode(Stream);
    std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
    if (!Decoded.Ok() || *Decoded != Sample) {
      std::fprintf(stderr, "decoder-speed: %s does not give the sample back: %s\n", Name,
                   Decoded.Reason().c_str());
      return false;
    }
    Best = Repeat == 0 || Took.count() < Best ? Took.count() : Best;
  }
  std::printf("%s %zu %.6f\n", Name, Stream.size(), Best);
  return true;
}

} // namespace

int main(int Argc, char **Argv) {
  if (Argc != 5) {
    std::fprintf(stderr, "usage: decoder-speed SAMPLE LZMA LZMA_X86 BROTLI\n");
    return 2;
  }
  std::vector<uint8_t> Sample = Slurp(Argv[1]);
  bool Good = Time("lzma", Slurp(Argv[2]), Sample, [](std::span<const uint8_t> Stream) {
    return decompress::DecodeLzma(Stream, decompress::kNoLimit);
  });
  Good &= Time("lzma-x86", Slurp(Argv[3]), Sample, [](std::span<const uint8_t> Stream) {
    return decompress::DecodeLzmaX86(Stream, decompress::kNoLimit);
  });
  Good &= Time("brotli", Slurp(Argv[4]), Sample, [](std::span<const uint8_t> Stream) {
    return decompress::DecodeBrotli(Stream, decompress::kNoLimit);
  });
  for (auto Variant : {decompress::EfiVariant::Efi11, decompress::EfiVariant::Tiano}) {
    const char *Name = Variant == decompress::EfiVariant::Efi11 ? "efi-1.1" : "tiano";
    Good &= Time(Name, efi_test::EncodeEfi(Sample, Variant), Sample,
                 [Variant](std::span<const uint8_t> Stream) {
                   return decompress::DecodeEfi(Stream, Variant, decompress::kNoLimit);
                 });
  }
  return Good ? 0 : 1;
}
