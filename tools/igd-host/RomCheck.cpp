// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/RomCheck.h"

#include "cli/Files.h"
#include "cli/Text.h"
#include "igd-host/RootFiles.h"
#include "rom/OptionRom.h"

#include <bit>

namespace igdhost {
namespace {

// A ROM BAR this large takes as much of the guest's 32-bit PCI space, where OVMF places it
// beside every other BAR below 4 GiB.
constexpr uint64_t kLargeRomBar = uint64_t{1} << 20;

std::string Ids(uint16_t Vendor, uint16_t Device) {
  return cli::Hex(Vendor, 4).substr(2) + ":" + cli::Hex(Device, 4).substr(2);
}

std::string ImageName(const rom::RomImage &Image, size_t Index) {
  const std::string Name = rom::DriverName(Image.Kind);
  return "image " + std::to_string(Index + 1) + (Name.empty() ? "" : " (" + Name + ")");
}

void CheckImages(const rom::RomListing &Listing, const std::optional<PciFunction> &Igd,
                 RomCheck &Check) {
  std::optional<size_t> Quorvel;
  std::optional<size_t> Vantrel;
  std::optional<size_t> FirstOther;
  for (size_t Index = 0; Index < Listing.Images.size(); Index++) {
    const rom::RomImage &Image = Listing.Images[Index];
    const std::string Name = ImageName(Image, Index);
    const std::string Named = Ids(Image.Pcir.VendorId, Image.Pcir.DeviceId);
    std::string Finding = Name;
    Finding += ": " + Named;
    Finding +=
        Image.Efi() ? ", EFI, " : ", code type " + std::to_string(Image.Pcir.CodeType) + ", ";
    Finding += SizeText(Image.Length());
    Check.Findings.push_back(Finding);
    if (Igd && (Image.Pcir.VendorId != Igd->Vendor || Image.Pcir.DeviceId != Igd->Device)) {
      std::string Fault = Name;
      Fault += " names " + Named;
      Fault += ", not the IGD's " + Ids(Igd->Vendor, Igd->Device);
      Fault += ": the firmware does not start it for the IGD (igd-rom pack --device ";
      Fault += cli::Hex(Igd->Device, 4).substr(2) + ")";
      Check.Faults.push_back(Fault);
    }
    if (!Image.Efi() || Image.Header.EfiMachineType != pe::kMachineX64) {
      Check.Faults.push_back(Name + " is no x64 EFI image: OVMF runs only those");
    }
    if (Image.Kind == rom::Driver::Quorvel && !Quorvel) {
      Quorvel = Index;
    } else if (Image.Kind == rom::Driver::Vantrel && !Vantrel) {
      Vantrel = Index;
    } else if (Image.Kind == rom::Driver::Other && !FirstOther) {
      FirstOther = Index;
    }
  }
  for (const auto &[Driver, At] : {std::pair{"Quorvel", Quorvel}, std::pair{"Vantrel", Vantrel}}) {
    if (!At) {
      Check.Faults.push_back(std::string("the ROM holds no ") + Driver);
    } else if (FirstOther && *FirstOther < *At) {
      Check.Faults.push_back(std::string(Driver) + " comes after image " +
                             std::to_string(*FirstOther + 1) +
                             ": it must come before the GOP driver, which asks for the VBT as "
                             "it starts");
    }
  }
  if (!FirstOther) {
    Check.Faults.push_back("the ROM holds no GOP driver after Quorvel and Vantrel");
  }
}

void CheckSize(uint64_t Size, RomCheck &Check) {
  const uint64_t Bar = std::bit_ceil(std::max<uint64_t>(Size, 1));
  std::string Line = "QEMU maps " + SizeText(Size) + " as a ROM BAR of " + SizeText(Bar) +
                     " (the file's size rounded up to a power of two)";
  if (Bar > kLargeRomBar) {
    Line += ": that is large, and takes as much of the guest's 32-bit PCI space";
  }
  Check.Findings.push_back(Line);
}

} // namespace

RomCheck CheckRom(const std::string &File, const std::optional<PciFunction> &Igd) {
  RomCheck Check;
  Check.File = File;
  result::Result<std::vector<uint8_t>> Bytes = cli::ReadInput(File);
  if (!Bytes) {
    Check.Faults.push_back(Bytes.Reason());
    return Check;
  }
  const rom::RomListing Listing = rom::Read(*Bytes);
  for (const std::string &Problem : Listing.Problems) {
    Check.Faults.push_back(Problem);
  }
  for (const rom::RomImage &Image : Listing.Images) {
    for (const std::string &Problem : Image.Problems) {
      Check.Faults.push_back(Problem);
    }
  }
  if (!Listing.Images.empty()) {
    CheckImages(Listing, Igd, Check);
  }
  CheckSize(Bytes->size(), Check);
  return Check;
}

} // namespace igdhost
