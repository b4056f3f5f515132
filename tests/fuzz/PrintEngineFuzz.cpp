// SPDX-License-Identifier: BSD-2-Clause
// FormatToBuffer on an arbitrary format, with argument slots that a real caller could pass: a
// number where the format takes a number or a '*', and where it takes a text, GUID or time a
// null pointer or a pointer to a zero-ended block of at least 16 bytes, possibly unaligned.
//
// Input: BufferSize (10 bits of 2 bytes, little-endian: 0 to 1023), the format up to a zero byte,
// then the material the slots are made of, in the order the format consumes them: 8 bytes per
// number; per pointer one selector byte (0: null; else its low 6 bits are a length, bit 6 an odd
// address) followed by that many bytes of content.
//
// Each input is formatted twice, into a buffer of BufferSize bytes and into one as large as any
// BufferSize can be: the small output must be exactly the start of the large one, ended by its
// NUL, with nothing written past BufferSize.
#include "support/DebugOutput.h"
#include "support/PrintEngine.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxSlots = 24;
constexpr size_t kLargeSize = 1024;
constexpr uint8_t kGuard = 0xA5;

enum class SlotKind { Number, Pointer };

void ConversionSlot(char Conversion, std::vector<SlotKind> &Kinds) {
  switch (Conversion) {
  case 'a':
  case 's':
  case 'S':
  case 'g':
  case 't':
    Kinds.push_back(SlotKind::Pointer);
    break;
  case 'c':
  case 'd':
  case 'u':
  case 'x':
  case 'X':
  case 'p':
  case 'r':
    Kinds.push_back(SlotKind::Number);
    break;
  default:
    break;
  }
}

// The slots a format consumes, in order. Walks the format the way the engine reads a
// conversion: flags, digits, '.', '*' and sizes, then one conversion character.
std::vector<SlotKind> SlotKinds(const std::string &Format, size_t &Usable) {
  std::vector<SlotKind> Kinds;
  Usable = Format.size();
  for (size_t Index = 0; Index < Format.size(); Index++) {
    if (Format[Index] != '%') {
      continue;
    }
    size_t Start = Index;
    size_t Before = Kinds.size();
    for (Index++; Index < Format.size() && std::strchr("-+ ,.lL*0123456789", Format[Index]);
         Index++) {
      if (Format[Index] == '*') {
        Kinds.push_back(SlotKind::Number);
      }
    }
    if (Index < Format.size()) {
      ConversionSlot(Format[Index], Kinds);
    }
    if (Kinds.size() > kMaxSlots) {
      // More arguments than the call below passes: the format is cut before this one.
      Kinds.resize(Before);
      Usable = Start;
      break;
    }
  }
  return Kinds;
}

class Material {
public:
  Material(const uint8_t *Data, size_t Size) : Data_(Data), Size_(Size) {}

  uint8_t Byte() { return Offset_ < Size_ ? Data_[Offset_++] : 0; }

  uint64_t Number() {
    uint64_t Value = 0;
    for (unsigned Shift = 0; Shift < 64; Shift += 8) {
      Value |= uint64_t{Byte()} << Shift;
    }
    return Value;
  }

  // A block sized exactly, so that the sanitizer sees any read past it: the content, then zero
  // bytes up to at least 16 (a GUID or a time) and through a whole zero 16-bit unit.
  uint64_t Pointer(std::vector<std::unique_ptr<uint8_t[]>> &Blocks) {
    uint8_t Selector = Byte();
    if (Selector == 0) {
      return 0;
    }
    size_t Length = Selector & 0x3F;
    size_t Odd = (Selector >> 6) & 1;
    size_t Ended = ((Length + 1) & ~size_t{1}) + 2; // a zero unit on a 16-bit boundary
    size_t Size = Odd + (Ended > 16 ? Ended : 16);
    Blocks.push_back(std::make_unique<uint8_t[]>(Size));
    uint8_t *Block = Blocks.back().get();
    std::memset(Block, 0, Size);
    for (size_t Index = 0; Index < Length; Index++) {
      Block[Odd + Index] = Byte();
    }
    return reinterpret_cast<uintptr_t>(Block + Odd);
  }

private:
  const uint8_t *Data_;
  size_t Size_;
  size_t Offset_ = 0;
};

UINTN FormatWith(std::vector<uint8_t> &Buffer, UINTN BufferSize, const std::string &Format,
                 const uint64_t (&S)[kMaxSlots]) {
  static_assert(kMaxSlots == 24);
  return FormatToBufferF(reinterpret_cast<CHAR8 *>(Buffer.data()), BufferSize, Format.c_str(), S[0],
                     S[1], S[2], S[3], S[4], S[5], S[6], S[7], S[8], S[9], S[10], S[11], S[12],
                     S[13], S[14], S[15], S[16], S[17], S[18], S[19], S[20], S[21], S[22], S[23]);
}

[[noreturn]] void Finding(const char *What) {
  std::fprintf(stderr, "print engine fuzz: %s\n", What);
  std::abort();
}

} // namespace

// Every input here is valid, so any failed check of the engine is a finding.
void DiagAssert(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  std::fprintf(stderr, "DiagAssert %s(%llu): %s\n", FileName,
               static_cast<unsigned long long>(LineNumber), Description);
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) {
    return 0;
  }
  UINTN BufferSize = (Data[0] | (Data[1] << 8)) % kLargeSize;
  const uint8_t *FormatStart = Data + 2;
  const uint8_t *FormatEnd = static_cast<const uint8_t *>(std::memchr(FormatStart, 0, Size - 2));
  if (FormatEnd == nullptr) {
    FormatEnd = Data + Size;
  }
  std::string Format(reinterpret_cast<const char *>(FormatStart), FormatEnd - FormatStart);
  size_t Usable = 0;
  std::vector<SlotKind> Kinds = SlotKinds(Format, Usable);
  Format.resize(Usable);

  const uint8_t *Rest = FormatEnd < Data + Size ? FormatEnd + 1 : FormatEnd;
  Material Source(Rest, static_cast<size_t>(Data + Size - Rest));
  std::vector<std::unique_ptr<uint8_t[]>> Blocks;
  uint64_t Slots[kMaxSlots] = {};
  for (size_t Index = 0; Index < Kinds.size(); Index++) {
    Slots[Index] = Kinds[Index] == SlotKind::Number ? Source.Number() : Source.Pointer(Blocks);
  }

  std::vector<uint8_t> Large(kLargeSize, kGuard);
  UINTN LargeLength = FormatWith(Large, kLargeSize, Format, Slots);
  std::vector<uint8_t> Small(BufferSize + 16, kGuard);
  UINTN SmallLength = FormatWith(Small, BufferSize, Format, Slots);

  if (LargeLength >= kLargeSize || Large[LargeLength] != 0) {
    Finding("the output is not ended by its NUL");
  }
  UINTN Expected =
      BufferSize == 0 ? 0 : (BufferSize - 1 < LargeLength ? BufferSize - 1 : LargeLength);
  if (SmallLength != Expected) {
    Finding("a smaller buffer does not keep the start of the output");
  }
  if (BufferSize != 0 &&
      (Small[SmallLength] != 0 || std::memcmp(Small.data(), Large.data(), SmallLength) != 0)) {
    Finding("a smaller buffer does not keep the start of the output");
  }
  for (size_t Index = BufferSize; Index < Small.size(); Index++) {
    if (Small[Index] != kGuard) {
      Finding("a byte past the buffer was written");
    }
  }
  return 0;
}
