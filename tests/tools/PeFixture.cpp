#include "PeFixture.h"

#include <cstring>

namespace fixtures {
namespace {

constexpr uint32_t kPeOffset = 0x40;
constexpr uint32_t kOptionalOffset = kPeOffset + 4 + 20;
constexpr uint16_t kOptionalSize = 112 + 16 * 8;
constexpr uint32_t kSectionTableOffset = kOptionalOffset + kOptionalSize;
constexpr uint32_t kHeadersSize = 0x200;
constexpr uint32_t kFileAlignment = 0x200;
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kCodeRva = 0x1000;

template <typename T>
void Put(std::vector<uint8_t> &Bytes, size_t Offset, T Value) {
  std::memcpy(&Bytes[Offset], &Value, sizeof(Value));
}

uint32_t AlignUp(uint32_t Value, uint32_t Alignment) {
  return (Value + Alignment - 1) / Alignment * Alignment;
}

} // namespace

std::vector<uint8_t> MakePe(const PeSpec &Spec) {
  uint32_t RawSize = AlignUp(Spec.CodeSize, kFileAlignment);
  std::vector<uint8_t> Bytes(kHeadersSize + RawSize, 0);
  Put<uint16_t>(Bytes, 0, 0x5A4D); // "MZ"
  Put<uint32_t>(Bytes, 0x3C, kPeOffset);
  Put<uint32_t>(Bytes, kPeOffset, 0x00004550); // "PE\0\0"

  size_t File = kPeOffset + 4;
  Put<uint16_t>(Bytes, File, Spec.Machine);
  Put<uint16_t>(Bytes, File + 2, 1); // one section
  Put<uint16_t>(Bytes, File + 16, kOptionalSize);
  Put<uint16_t>(Bytes, File + 18, 0x2022); // executable, large-address aware, DLL

  size_t Optional = kOptionalOffset;
  Put<uint16_t>(Bytes, Optional, 0x20B);
  Put<uint32_t>(Bytes, Optional + 16, kCodeRva);
  Put<uint64_t>(Bytes, Optional + 24, 0x10000000);
  Put<uint32_t>(Bytes, Optional + 32, kSectionAlignment);
  Put<uint32_t>(Bytes, Optional + 36, kFileAlignment);
  Put<uint32_t>(Bytes, Optional + 56, kCodeRva + AlignUp(Spec.CodeSize, kSectionAlignment));
  Put<uint32_t>(Bytes, Optional + 60, kHeadersSize);
  Put<uint16_t>(Bytes, Optional + 68, Spec.Subsystem);
  Put<uint32_t>(Bytes, Optional + 108, 16);

  size_t Section = kSectionTableOffset;
  std::memcpy(&Bytes[Section], ".text", 5);
  Put<uint32_t>(Bytes, Section + 8, Spec.CodeSize);
  Put<uint32_t>(Bytes, Section + 12, kCodeRva);
  Put<uint32_t>(Bytes, Section + 16, RawSize);
  Put<uint32_t>(Bytes, Section + 20, kHeadersSize);
  uint32_t Characteristics = 0x60000020; // code, execute, read
  if (Spec.WritableCode) {
    Characteristics |= 0x80000000;
  }
  Put<uint32_t>(Bytes, Section + 36, Characteristics);

  for (uint32_t Index = 0; Index < Spec.CodeSize; Index++) {
    Bytes[kHeadersSize + Index] = static_cast<uint8_t>(Spec.Seed + Index * 7);
  }
  return Bytes;
}

} // namespace fixtures
