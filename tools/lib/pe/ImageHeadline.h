// SPDX-License-Identifier: BSD-2-Clause
// The few fields that tell what any UEFI image is, read from PE32, PE32+ and TE images alike:
// which processor it is for and which kind of image (application, boot-service or runtime
// driver). Firmware holds images of every kind, for PEI (32-bit, often TE) as for DXE.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pe {

constexpr uint16_t kMachineIa32 = 0x014C;
constexpr uint16_t kMachineAArch64 = 0xAA64;
constexpr uint16_t kMagicPe32 = 0x10B;

struct Headline {
  bool Te = false; // a TE image (its stripped PE headers replaced by a short one)
  uint16_t Machine = 0;
  uint16_t Magic = 0; // of the optional header; 0 for TE
  uint16_t Subsystem = 0;
  std::string Error; // empty when the fields were read

  bool Ok() const { return Error.empty(); }
  bool X64BootServiceDriver() const;
};

Headline ReadHeadline(std::span<const uint8_t> Image);

// "x64", "ia32", "aarch64"..., or "unknown".
std::string MachineName(uint16_t Machine);
// For an image for another processor than x64, What ("this GOP driver") named with its machine,
// and what would work instead; empty for x64.
std::string MachineAdvice(uint16_t Machine, const std::string &What);
// "application", "boot-service-driver", "runtime-driver", or "other".
std::string SubsystemName(uint16_t Subsystem);

} // namespace pe
