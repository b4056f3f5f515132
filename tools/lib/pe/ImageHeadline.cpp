// SPDX-License-Identifier: BSD-2-Clause
#include "pe/ImageHeadline.h"

#include "bytes/LittleEndianFields.h"
#include "pe/PeImage.h"

#include <cstdio>

namespace pe {
namespace {

constexpr uint16_t kDosSignature = 0x5A4D; // "MZ"
constexpr uint16_t kTeSignature = 0x5A56;  // "VZ"
constexpr uint32_t kPeSignature = 0x00004550;
constexpr uint64_t kTeHeaderSize = 0x28;
constexpr uint64_t kSubsystemOffset = 0x44; // in the optional header of PE32 and PE32+ alike

Headline Failed(std::string Error) {
  Headline Result;
  Result.Error = std::move(Error);
  return Result;
}

Headline ReadTe(std::span<const uint8_t> Image) {
  if (!bytes::Inside(Image, 0, kTeHeaderSize)) {
    return Failed("TE header cut short");
  }
  Headline Result;
  Result.Te = true;
  Result.Machine = bytes::Get<uint16_t>(Image, 2);
  Result.Subsystem = bytes::Get<uint8_t>(Image, 5);
  return Result;
}

} // namespace

bool Headline::X64BootServiceDriver() const {
  return Ok() && !Te && Machine == kMachineX64 && Magic == kMagicPe32Plus &&
         Subsystem == kSubsystemEfiBootServiceDriver;
}

Headline ReadHeadline(std::span<const uint8_t> Image) {
  if (bytes::Inside(Image, 0, 2) && bytes::Get<uint16_t>(Image, 0) == kTeSignature) {
    return ReadTe(Image);
  }
  if (!bytes::Inside(Image, 0, 0x40) || bytes::Get<uint16_t>(Image, 0) != kDosSignature) {
    return Failed("no MZ header");
  }
  uint64_t PeOffset = bytes::Get<uint32_t>(Image, 0x3C);
  uint64_t Optional = PeOffset + 24;
  if (!bytes::Inside(Image, PeOffset, 24) ||
      bytes::Get<uint32_t>(Image, PeOffset) != kPeSignature) {
    return Failed("no PE signature");
  }
  if (!bytes::Inside(Image, Optional, kSubsystemOffset + 2)) {
    return Failed("optional header cut short");
  }
  Headline Result;
  Result.Machine = bytes::Get<uint16_t>(Image, PeOffset + 4);
  Result.Magic = bytes::Get<uint16_t>(Image, Optional);
  Result.Subsystem = bytes::Get<uint16_t>(Image, Optional + kSubsystemOffset);
  if (Result.Magic != kMagicPe32 && Result.Magic != kMagicPe32Plus) {
    return Failed("optional header magic " + std::to_string(Result.Magic) +
                  " is neither PE32 nor PE32+");
  }
  return Result;
}

std::string MachineName(uint16_t Machine) {
  switch (Machine) {
  case kMachineX64:
    return "x64";
  case kMachineIa32:
    return "ia32";
  case kMachineAArch64:
    return "aarch64";
  case 0x01C0:
  case 0x01C2:
  case 0x01C4:
    return "arm";
  case 0x0EBC:
    return "ebc";
  case 0x0200:
    return "itanium";
  case 0x5032:
    return "riscv32";
  case 0x5064:
    return "riscv64";
  case 0x5128:
    return "riscv128";
  default:
    return "unknown";
  }
}

std::string MachineAdvice(uint16_t Machine, const std::string &What) {
  if (Machine == kMachineX64) {
    return {};
  }
  std::string Name = MachineName(Machine);
  if (Name == "unknown") {
    char Number[8];
    std::snprintf(Number, sizeof Number, "0x%04x", Machine);
    Name = std::string("machine ") + Number;
  }
  return What + " is for " + Name + "; QEMU's x86-64 OVMF needs an x64 one";
}

std::string SubsystemName(uint16_t Subsystem) {
  switch (Subsystem) {
  case kSubsystemEfiApplication:
    return "application";
  case kSubsystemEfiBootServiceDriver:
    return "boot-service-driver";
  case kSubsystemEfiRuntimeDriver:
    return "runtime-driver";
  default:
    return "other";
  }
}

} // namespace pe
