// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/RomGopChoice.h"

#include "cli/Text.h"

#include <algorithm>
#include <set>

namespace igdrom {
namespace {

using rom::Driver;
using rom::RomImage;

std::string Named(const InputFile &File, const InputImage &Image) {
  return File.Kind == InputKind::Rom ? "rom-image " + std::to_string(Image.RomImage) : "the image";
}

// Why Image cannot be the GOP driver of an x86-64 ROM, or nothing when it can.
std::string Unfit(const InputFile &File, const InputImage &Image) {
  const pe::Headline &Headline = Image.Found.Headline;
  const std::string Name = Named(File, Image);
  if (Image.Found.Te()) {
    return Name + " is a TE image, which a ROM cannot hold";
  }
  if (!Headline.Ok()) {
    return Name + " holds no readable PE image: " + Headline.Error;
  }
  if (Image.Kind != Driver::Other) {
    return Name + " is " + DriverName(Image.Kind) + ", not a GOP driver";
  }
  if (!Headline.X64BootServiceDriver()) {
    std::string Advice = MachineAdvice(Headline);
    return Name + " is an image for " + pe::MachineName(Headline.Machine) + " (" +
           pe::SubsystemName(Headline.Subsystem) + "), not an x64 boot-service driver" +
           (Advice.empty() ? "" : ": " + Advice);
  }
  return {};
}

// Why ROM image Index holds no image to choose, or nothing when it does.
std::string NotEfi(const InputFile &File, size_t Index) {
  if (Index >= File.Listing.Images.size()) {
    return File.Name + " has no rom-image " + std::to_string(Index) + " (it has " +
           cli::Counted(File.Listing.Images.size(), "image") + ")";
  }
  const RomImage &Image = File.Listing.Images[Index];
  const std::string Name = "rom-image " + std::to_string(Index);
  if (!Image.Efi()) {
    return Name + " is " +
           (Image.Pcir.CodeType == rom::kCodeTypeLegacy
                ? "legacy (BIOS) code"
                : "code of type " + std::to_string(Image.Pcir.CodeType)) +
           ", not an EFI image";
  }
  return Name + " holds no readable EFI image" +
         (Image.Problems.empty() ? std::string() : ": " + Image.Problems.front());
}

struct BodyOrder {
  bool operator()(const InputImage *Left, const InputImage *Right) const {
    return Left->Found.Body < Right->Found.Body;
  }
};

// The images that can be the GOP driver; copies with the same bytes count as one. The copies
// are found through an ordered set: a 16 MiB ROM may hold thousands of images that differ only
// in their last bytes, and comparing each with every one kept before takes seconds.
std::vector<const InputImage *> Fit(const InputFile &File) {
  std::vector<const InputImage *> Kept;
  std::set<const InputImage *, BodyOrder> Seen;
  for (const InputImage &Image : File.Drivers) {
    if (Unfit(File, Image).empty() && Seen.insert(&Image).second) {
      Kept.push_back(&Image);
    }
  }
  return Kept;
}

RomGopChoice ChooseWanted(const InputFile &File, size_t Wanted) {
  RomGopChoice Choice;
  auto Found = std::find_if(File.Drivers.begin(), File.Drivers.end(),
                            [Wanted](const InputImage &One) { return One.RomImage == Wanted; });
  const InputImage *Image = Found == File.Drivers.end() ? nullptr : &*Found;
  Choice.Refusal = Image == nullptr ? NotEfi(File, Wanted) : Unfit(File, *Image);
  if (Choice.Refusal.empty()) {
    Choice.Chosen = Image;
  } else {
    Choice.Listed = Fit(File);
  }
  return Choice;
}

std::string Reasons(const InputFile &File) {
  std::string Text;
  for (const InputImage &Image : File.Drivers) {
    Text += (Text.empty() ? "" : "; ") + Unfit(File, Image);
  }
  return Text;
}

} // namespace

RomGopChoice ChooseRomGop(const InputFile &File, const std::optional<size_t> &Wanted) {
  if (Wanted) {
    return ChooseWanted(File, *Wanted);
  }
  RomGopChoice Choice;
  std::vector<const InputImage *> Images = Fit(File);
  if (Images.size() == 1) {
    Choice.Chosen = Images.front();
  } else if (Images.size() > 1) {
    Choice.Refusal = std::to_string(Images.size()) +
                     " x64 boot-service images in it are neither Quorvel nor Vantrel";
    Choice.Listed = Images;
  } else if (File.Drivers.empty()) {
    Choice.Refusal = "it holds no EFI image with a readable PE image";
  } else {
    Choice.Refusal = "no image in it can be the GOP driver: " + Reasons(File);
  }
  return Choice;
}

std::string DescribedRomImage(const InputImage &Image) {
  const firmware::FoundImage &Found = Image.Found;
  std::string Name =
      Found.Path == "image" ? std::string("image") : "rom-image " + std::to_string(Image.RomImage);
  return Name + (Image.Kind == Driver::Other ? "" : " driver=" + DriverName(Image.Kind)) +
         " size=" + cli::Hex(Found.Body.size()) +
         " machine=" + pe::MachineName(Found.Headline.Machine) +
         " subsystem=" + pe::SubsystemName(Found.Headline.Subsystem) + " path=" + Found.Path;
}

} // namespace igdrom
