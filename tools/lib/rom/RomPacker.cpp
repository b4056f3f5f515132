// SPDX-License-Identifier: BSD-2-Clause
#include "cli/Text.h"
#include "firmware/FirmwareScan.h"
#include "pe/ImageHeadline.h"
#include "pe/ImageRules.h"
#include "pe/PeImage.h"
#include "rom/OptionRom.h"
#include "rom/PackAdvice.h"
#include "rom/SignedSlots.h"

#include <cstring>

namespace rom {
namespace {

uint64_t RoundUpToUnit(uint64_t Bytes) {
  return (Bytes + kUnitSize - 1) / kUnitSize * kUnitSize;
}

// A ROM or a firmware file given where an image belongs holds images: say how to get them out.
std::string ContainerOf(std::span<const uint8_t> File) {
  if (!Read(File).Images.empty()) {
    return "a PCI expansion ROM, not a UEFI driver image: igd-rom extract takes an image out of "
           "it, and pack --gop-from takes its GOP driver";
  }
  firmware::ScanResult Scan = firmware::ScanFirmware(File);
  if (Scan.Volumes != 0) {
    return "a firmware file (" + cli::Counted(Scan.Volumes, "firmware volume") +
           "), not a UEFI driver image: pack --gop-from takes its GOP driver out of it, and "
           "igd-rom scan lists its images";
  }
  return {};
}

// What the image must be for firmware to run it from a ROM of a PCI device on x86-64.
std::string RefusalOf(std::span<const uint8_t> File, const pe::ParseResult &Result) {
  if (File.empty()) {
    return "an empty file, not a UEFI driver image";
  }
  if (pe::StartsLikeElf(File)) {
    return "an ELF file (a host build, such as Quorvel.so), not a UEFI driver image: pack the "
           ".efi images";
  }
  if (!Result) {
    std::string Container = ContainerOf(File);
    return Container.empty() ? "not a PE32+ image: " + Result.Reason() : Container;
  }
  const pe::Image &Image = *Result;
  if (Image.Machine != pe::kMachineX64) {
    return "machine " + cli::Hex(Image.Machine) +
           " is not x86-64 (0x8664): " + pe::MachineAdvice(Image.Machine, "this image");
  }
  if (Image.Subsystem != pe::kSubsystemEfiBootServiceDriver &&
      Image.Subsystem != pe::kSubsystemEfiRuntimeDriver) {
    return "subsystem " + std::to_string(Image.Subsystem) +
           " is not a boot-service driver (11) or a runtime driver (12)";
  }
  return {};
}

void AppendImage(std::vector<uint8_t> &Rom, const pe::Image &Parsed, std::span<const uint8_t> Pe,
                 const PackOptions &Options, bool Last) {
  uint64_t Length = RoundUpToUnit(kPackedPeOffset + Pe.size());
  auto Units = static_cast<uint16_t>(Length / kUnitSize);

  ExpansionRomHeader Header{};
  Header.Signature = kRomSignature;
  Header.InitializationSize = Units;
  Header.EfiSignature = kEfiSignature;
  Header.EfiSubsystem = Parsed.Subsystem;
  Header.EfiMachineType = Parsed.Machine;
  Header.CompressionType = kCompressionNone;
  Header.EfiImageHeaderOffset = kPackedPeOffset;
  Header.PcirOffset = kPackedPcirOffset;

  PciDataStructure30 Pcir{};
  Pcir.Signature = kPcirSignature;
  Pcir.VendorId = Options.VendorId;
  Pcir.DeviceId = Options.DeviceId;
  Pcir.Length = kPcirLength30;
  Pcir.Revision = kPcirRevision30;
  Pcir.ClassCode[0] = static_cast<uint8_t>(kClassCodeVga);
  Pcir.ClassCode[1] = static_cast<uint8_t>(kClassCodeVga >> 8);
  Pcir.ClassCode[2] = static_cast<uint8_t>(kClassCodeVga >> 16);
  Pcir.ImageLength = Units;
  Pcir.CodeType = kCodeTypeEfi;
  Pcir.Indicator = Last ? kIndicatorLastImage : 0;

  size_t Start = Rom.size();
  Rom.resize(Start + Length, 0);
  std::memcpy(&Rom[Start], &Header, sizeof(Header));
  std::memcpy(&Rom[Start + kPackedPcirOffset], &Pcir, sizeof(Pcir));
  std::memcpy(&Rom[Start + kPackedPeOffset], Pe.data(), Pe.size());
}

} // namespace

PackResult Pack(const std::vector<PackInput> &Inputs, const PackOptions &Options) {
  PackResult Result;
  if (Inputs.empty()) {
    Result.Error = "no images to pack";
    return Result;
  }
  std::vector<pe::Image> Parsed;
  uint64_t Total = 0;
  for (const PackInput &Input : Inputs) {
    pe::ParseResult One = pe::Parse(Input.Bytes);
    std::string Refusal = RefusalOf(Input.Bytes, One);
    if (!Refusal.empty()) {
      Result.Error = Input.Name + ": " + Refusal;
      return Result;
    }
    for (const std::string &Rule : pe::CheckUefiImage(*One, One->Subsystem)) {
      Result.Notes.push_back(Input.Name + ": " + Rule);
    }
    Total += RoundUpToUnit(kPackedPeOffset + Input.Bytes.size());
    Parsed.push_back(std::move(One).Value());
  }
  for (std::string &Advice : PackAdvice(Inputs, Parsed, Options)) {
    Result.Notes.push_back(std::move(Advice));
  }
  for (std::string &Advice : SigningAdvice(Inputs, Parsed)) {
    Result.Notes.push_back(std::move(Advice));
  }
  if (Total > kMaxRomSize) {
    Result.Error = "the ROM would be " + std::to_string(Total) +
                   " bytes; a PCI expansion ROM holds at most 16 MiB (16777216 bytes)";
    return Result;
  }
  Result.Rom.reserve(Total);
  for (size_t Index = 0; Index < Inputs.size(); Index++) {
    uint64_t SlotLength =
        RoundUpToUnit(kPackedPeOffset + Inputs[Index].Bytes.size()) - kPackedPeOffset;
    AppendImage(Result.Rom, Parsed[Index],
                SlotBytes(Inputs[Index], Parsed[Index], SlotLength, Result.Notes), Options,
                Index + 1 == Inputs.size());
  }
  Result.Error = CheckPackedSignatures(Result.Rom, Inputs, Parsed);
  if (!Result.Error.empty()) {
    Result.Rom.clear();
  }
  return Result;
}

} // namespace rom
