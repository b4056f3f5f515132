// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/RomScanReport.h"

#include "cli/Json.h"
#include "cli/Text.h"
#include "firmware/GopSignals.h"
#include "igd-rom/RomListing.h"

#include <algorithm>

namespace igdrom {
namespace {

using rom::Driver;
using rom::RomImage;

using cli::Hex;

const InputImage *DriverOf(const InputFile &File, size_t RomImage) {
  auto Found = std::find_if(File.Drivers.begin(), File.Drivers.end(),
                            [RomImage](const InputImage &One) { return One.RomImage == RomImage; });
  return Found == File.Drivers.end() ? nullptr : &*Found;
}

// Vantrel carries its own protocol's GUID, which in any other image says it asks for the VBT.
bool Candidate(const InputImage &Image) {
  return Image.Kind == Driver::Other && firmware::GopCandidate(Image.Found);
}

std::string ImageFields(const InputImage &Image) {
  const firmware::FoundImage &Found = Image.Found;
  const pe::Headline &Headline = Found.Headline;
  return std::string(Image.Kind == Driver::Other ? "" : "driver=" + DriverName(Image.Kind) + " ") +
         "section=" + (Found.Te() ? "te" : "pe32") + " size=" + Hex(Found.Body.size()) +
         (Image.Compressed ? " compressed" : "") + " machine=" + Hex(Headline.Machine, 4) + "(" +
         pe::MachineName(Headline.Machine) + ") subsystem=" + std::to_string(Headline.Subsystem) +
         "(" + pe::SubsystemName(Headline.Subsystem) + ") path=" + Found.Path +
         " gop=" + (Found.Signals.empty() ? "none" : cli::Joined(Found.Signals, ",")) +
         (Candidate(Image) ? " candidate" : "");
}

std::string RomImageFields(const RomImage &Image) {
  return "type=" + std::to_string(Image.Pcir.CodeType) + "(" + CodeTypeName(Image.Pcir.CodeType) +
         ") offset=" + Hex(Image.Offset) + " length=" + Hex(Image.Length()) +
         " vendor=" + Hex(Image.Pcir.VendorId, 4) + " device=" + Hex(Image.Pcir.DeviceId, 4);
}

// The problems and notes of the ROM and its images, and images for other processors.
void Findings(const InputFile &File, std::vector<std::string> &Problems,
              std::vector<std::string> &Notes) {
  Problems = File.Listing.Problems;
  Notes = File.Listing.Notes;
  for (size_t Index = 0; Index < File.Listing.Images.size(); Index++) {
    const RomImage &Image = File.Listing.Images[Index];
    const std::string Where = "rom-image " + std::to_string(Index) + ": ";
    for (const std::string &Problem : Image.Problems) {
      Problems.push_back(Where + Problem);
    }
  }
  for (const InputImage &Image : File.Drivers) {
    std::string Advice = MachineAdvice(Image.Found.Headline, "this image");
    if (!Advice.empty()) {
      Notes.push_back((File.Kind == InputKind::Rom ? "rom-image " + std::to_string(Image.RomImage)
                                                   : std::string("image")) +
                      ": " + Advice);
    }
  }
}

size_t Candidates(const InputFile &File) {
  return static_cast<size_t>(
      std::count_if(File.Drivers.begin(), File.Drivers.end(),
                    [](const InputImage &Image) { return Candidate(Image); }));
}

std::string Summary(const InputFile &File) {
  size_t X64 = static_cast<size_t>(
      std::count_if(File.Drivers.begin(), File.Drivers.end(), [](const InputImage &Image) {
        return Image.Found.Headline.X64BootServiceDriver();
      }));
  std::string Images = File.Kind == InputKind::Rom
                           ? cli::Counted(File.Listing.Images.size(), "ROM image") + ", " +
                                 std::to_string(File.Drivers.size()) + " EFI"
                           : cli::Counted(File.Drivers.size(), "image");
  return File.Name + ": " + Images + " (" + std::to_string(X64) + " x64 boot-service); " +
         cli::Counted(Candidates(File), "GOP candidate");
}

void ImageJson(const InputImage &Image, cli::JsonWriter &Json) {
  const firmware::FoundImage &Found = Image.Found;
  Json.BeginObject().Key("rom_image").Number(static_cast<int64_t>(Image.RomImage));
  Json.Key("driver").String(DriverName(Image.Kind));
  Json.Key("section").String(Found.Te() ? "te" : "pe32");
  Json.Key("size").Number(static_cast<int64_t>(Found.Body.size()));
  Json.Key("compressed").Bool(Image.Compressed);
  Json.Key("machine").Number(Found.Headline.Machine);
  Json.Key("machine_name").String(pe::MachineName(Found.Headline.Machine));
  Json.Key("subsystem").Number(Found.Headline.Subsystem);
  Json.Key("subsystem_name").String(pe::SubsystemName(Found.Headline.Subsystem));
  Json.Key("path").String(Found.Path).Key("signals").Strings(Found.Signals);
  Json.Key("gop_candidate").Bool(Candidate(Image)).EndObject();
}

void RomImageJson(size_t Index, const RomImage &Image, cli::JsonWriter &Json) {
  Json.BeginObject().Key("rom_image").Number(static_cast<int64_t>(Index));
  Json.Key("code_type").Number(Image.Pcir.CodeType);
  Json.Key("code_type_name").String(CodeTypeName(Image.Pcir.CodeType));
  Json.Key("offset").Number(static_cast<int64_t>(Image.Offset));
  Json.Key("length").Number(static_cast<int64_t>(Image.Length()));
  Json.Key("vendor").Number(Image.Pcir.VendorId).Key("device").Number(Image.Pcir.DeviceId);
  Json.EndObject();
}

} // namespace

void ShowRomScan(const InputFile &File, std::ostream &Out) {
  Out << File.Name << ": taken for " << File.TakenFor() << "\n";
  if (File.Kind == InputKind::Image) {
    Out << "image: " << ImageFields(File.Drivers.front()) << "\n";
  }
  for (size_t Index = 0; File.Kind == InputKind::Rom && Index < File.Listing.Images.size();
       Index++) {
    const InputImage *Driver = DriverOf(File, Index);
    const RomImage &Image = File.Listing.Images[Index];
    Out << "rom-image " << Index << ": " << RomImageFields(Image)
        << (Driver != nullptr ? " " + ImageFields(*Driver) : "")
        << (Image.Efi() ? "" : ": not EFI code, so OVMF does not start it") << "\n";
  }
  std::vector<std::string> Problems;
  std::vector<std::string> Notes;
  Findings(File, Problems, Notes);
  for (const std::string &Problem : Problems) {
    Out << "problem: " << Problem << "\n";
  }
  for (const std::string &Note : Notes) {
    Out << "note: " << Note << "\n";
  }
  Out << Summary(File) << "\n";
}

void ShowRomScanJson(const InputFile &File, std::ostream &Out) {
  cli::JsonWriter Json(Out);
  Json.BeginObject().Key("file").String(File.Name).Key("taken_for").String(File.TakenFor());
  Json.Key("rom_images").BeginArray();
  for (size_t Index = 0; Index < File.Listing.Images.size(); Index++) {
    RomImageJson(Index, File.Listing.Images[Index], Json);
  }
  Json.EndArray().Key("images").BeginArray();
  for (const InputImage &Image : File.Drivers) {
    ImageJson(Image, Json);
  }
  std::vector<std::string> Problems;
  std::vector<std::string> Notes;
  Findings(File, Problems, Notes);
  Json.EndArray().Key("gop_candidates").Number(static_cast<int64_t>(Candidates(File)));
  Json.Key("problems").Strings(Problems).Key("notes").Strings(Notes).EndObject();
  Json.Finish();
}

std::string NoEfiImage(const InputFile &File) {
  if (!File.Drivers.empty()) {
    return {};
  }
  if (File.Listing.Images.empty()) {
    return "its header has no PCI data structure: it is ISA code for a legacy BIOS, and OVMF "
           "starts no image from it; a GOP driver for OVMF is an EFI image";
  }
  for (const RomImage &Image : File.Listing.Images) {
    if (Image.Efi()) {
      return "its EFI image cannot be read: " + (!Image.Problems.empty() ? Image.Problems.front()
                                                 : !Image.Notes.empty()  ? Image.Notes.front()
                                                                         : "no PE image");
    }
  }
  return "every image in it is legacy (BIOS) or other non-EFI code, and OVMF starts no image "
         "from it: a GOP driver for OVMF is an EFI image (from the board's firmware, or a "
         "card's ROM with an EFI image)";
}

} // namespace igdrom
