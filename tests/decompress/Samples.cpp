// SPDX-License-Identifier: BSD-2-Clause
#include "Samples.h"

#include <array>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string_view>

namespace samples {

// Whole words are appended, each with a space after it, so the loop can overshoot Size; the resize
// below then cuts the last word short. The text therefore depends on Size and Seed alone.
std::vector<uint8_t> TextLike(size_t Size, uint32_t Seed) {
  static constexpr std::array<std::string_view, 16> kWords = {
      "firmware", "volume",   "section",    "driver",      "the", "of",   "image", "graphics",
      "output",   "protocol", "0x00000000", "EFI_SUCCESS", "and", "GUID", "=",     "\n"};
  std::mt19937 Pick(Seed);
  std::vector<uint8_t> Text;
  while (Text.size() < Size) {
    std::string_view Word = kWords[Pick() % kWords.size()];
    Text.insert(Text.end(), Word.begin(), Word.end());
    Text.push_back(' ');
  }
  Text.resize(Size);
  return Text;
}

// The standard fixes the output of std::mt19937, so a seed gives the same bytes with every
// library. The cast keeps the low 8 bits of each 32-bit draw.
std::vector<uint8_t> Random(size_t Size, uint32_t Seed) {
  std::mt19937 Pick(Seed);
  std::vector<uint8_t> Bytes(Size);
  for (uint8_t &Byte : Bytes) {
    Byte = static_cast<uint8_t>(Pick());
  }
  return Bytes;
}

std::vector<uint8_t> X86Code(size_t Size) {
  std::ifstream Program("/proc/self/exe", std::ios::binary);
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(Program)),
                             std::istreambuf_iterator<char>());
  // Past the ELF headers, into the code.
  constexpr size_t kStart = 64 * 1024;
  // Without this check the iterators below would run past the end. A program file that could not
  // be opened leaves Bytes empty and ends here too.
  if (Bytes.size() < kStart + Size) {
    throw std::runtime_error("this program is too small for the sample of x86 code");
  }
  return {Bytes.begin() + kStart, Bytes.begin() + kStart + static_cast<ptrdiff_t>(Size)};
}

} // namespace samples
