// SPDX-License-Identifier: BSD-2-Clause
#include "firmware/GopSignals.h"

#include "firmware/FfsFile.h"
#include "pe/PeImage.h"

#include "Protocol/VantrelProtocol.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string_view>

namespace firmware {
namespace {

constexpr Guid kIntelGopFile =
    Guid::Of(0x7755CA7B, 0xCA8F, 0x43C5, {0x88, 0x9B, 0xE1, 0xF5, 0x9A, 0x93, 0xD5, 0x75});
constexpr Guid kGraphicsOutputProtocol =
    Guid::Of(0x9042A9DE, 0x23DC, 0x4A38, {0x96, 0xFB, 0x7A, 0xDE, 0xD0, 0x80, 0x51, 0x6A});
constexpr std::string_view kIntelGopText = "Intel(R) GOP Driver";

bool Holds(const std::vector<uint8_t> &Image, std::span<const uint8_t> Pattern) {
  return std::search(Image.begin(), Image.end(), Pattern.begin(), Pattern.end()) != Image.end();
}

bool HoldsUtf16(const std::vector<uint8_t> &Image, std::string_view Text) {
  std::vector<uint8_t> Pattern;
  for (char Character : Text) {
    Pattern.push_back(static_cast<uint8_t>(Character));
    Pattern.push_back(0);
  }
  return Holds(Image, Pattern);
}

bool NamedGop(const std::string &Name) {
  std::string Lower = Name;
  std::transform(Lower.begin(), Lower.end(), Lower.begin(),
                 [](unsigned char Character) { return std::tolower(Character); });
  return Lower.find("gop") != std::string::npos;
}

std::string Describe(const FoundImage &Image) {
  return Image.File.Text() + (Image.UiName.empty() ? "" : " (" + Image.UiName + ")");
}

// The images with different bytes among Images, the first of each kept.
std::vector<const FoundImage *> Distinct(const std::vector<const FoundImage *> &Images) {
  std::vector<const FoundImage *> Kept;
  for (const FoundImage *Image : Images) {
    bool Seen = std::any_of(Kept.begin(), Kept.end(), [Image](const FoundImage *Earlier) {
      return Earlier->Body == Image->Body;
    });
    if (!Seen) {
      Kept.push_back(Image);
    }
  }
  return Kept;
}

// The file types whose image the DXE dispatcher starts as a driver.
bool DxeDispatchable(uint8_t FileType) {
  return FileType == kFileTypeDriver || FileType == kFileTypeCombinedPeimDriver ||
         FileType == kFileTypeCombinedMmDxe;
}

// Why Image cannot go into an x86-64 ROM, or nothing when it can.
std::optional<std::string> WhyNotPackable(const FoundImage &Image) {
  if (Image.Te()) {
    return Describe(Image) + " is a TE image, which a ROM cannot hold";
  }
  if (!Image.Headline.Ok()) {
    return Describe(Image) + " holds no readable PE image: " + Image.Headline.Error;
  }
  if (!Image.Headline.X64BootServiceDriver()) {
    std::string Machine = pe::MachineName(Image.Headline.Machine);
    return Describe(Image) + " is an image for " + Machine + " (" +
           pe::SubsystemName(Image.Headline.Subsystem) +
           "), not an x64 boot-service driver as a GOP driver for the IGD is" +
           (Image.Headline.Machine == pe::kMachineX64
                ? std::string()
                : ": " + pe::MachineAdvice(Image.Headline.Machine, "this GOP driver"));
  }
  // The subsystem does not tell PEI from DXE: a firmware whose PEI phase runs in 64-bit mode
  // (OVMF since 2023) holds x64 boot-service PEIMs, which no DXE dispatcher starts.
  if (!DxeDispatchable(Image.FileType)) {
    return Describe(Image) + " is in a " + FileTypeName(Image.FileType) +
           " file, not a DXE driver as a GOP driver for the IGD is";
  }
  return std::nullopt;
}

// The images a user may name with --gop-guid instead: every x64 DXE boot-service driver.
std::vector<const FoundImage *> Choosable(const ScanResult &Scan) {
  std::vector<const FoundImage *> Packable;
  for (const FoundImage &Image : Scan.Images) {
    if (!WhyNotPackable(Image)) {
      Packable.push_back(&Image);
    }
  }
  return Distinct(Packable);
}

// When no image is for x64, the machines they are for: the whole file is for another processor.
std::string OtherMachines(const ScanResult &Scan) {
  std::set<std::string> Machines;
  for (const FoundImage &Image : Scan.Images) {
    if (Image.Headline.Ok() && Image.Headline.Machine == pe::kMachineX64) {
      return {};
    }
    Machines.insert(Image.Headline.Ok() ? pe::MachineName(Image.Headline.Machine) : "unreadable");
  }
  std::string Names;
  for (const std::string &Name : Machines) {
    Names += (Names.empty() ? "" : ", ") + Name;
  }
  return "; no image in it is for x64, its images are for " + Names +
         ": QEMU's x86-64 OVMF needs an x64 GOP driver, from an x86 board's firmware";
}

GopChoice ChooseNamed(const ScanResult &Scan, const Guid &Wanted) {
  GopChoice Choice;
  std::vector<const FoundImage *> Named;
  for (const FoundImage &Image : Scan.Images) {
    if (Image.File == Wanted) {
      Named.push_back(&Image);
    }
  }
  std::vector<const FoundImage *> Images = Distinct(Named);
  if (Images.size() > 1) {
    Choice.Refusal = "the files named " + Wanted.Text() + " hold " + std::to_string(Images.size()) +
                     " different images";
    Choice.Listed = Images;
    return Choice;
  }
  if (Images.size() == 1 && !WhyNotPackable(*Images.front())) {
    Choice.Chosen = Images.front();
    return Choice;
  }
  Choice.Refusal = Images.empty() ? "no file " + Wanted.Text() + " with an image in it"
                                  : WhyNotPackable(*Images.front()).value_or(std::string());
  Choice.Listed = Choosable(Scan);
  if (Choice.Listed.empty()) {
    Choice.Refusal +=
        "; the file holds no x64 DXE boot-service driver to choose instead" + OtherMachines(Scan);
  }
  return Choice;
}

} // namespace

std::vector<std::string> GopSignals(const FoundImage &Image) {
  std::vector<std::string> Signals;
  if (Image.File == kIntelGopFile) {
    Signals.push_back("intel-gop-guid");
  }
  if (NamedGop(Image.UiName)) {
    Signals.push_back("gop-name");
  }
  if (HoldsUtf16(Image.Body, kIntelGopText)) {
    Signals.push_back("intel-gop-text");
  }
  if (Holds(Image.Body, Guid::From(VANTREL_PROTOCOL_GUID).Bytes)) {
    Signals.push_back("vantrel-guid");
  }
  if (Holds(Image.Body, kGraphicsOutputProtocol.Bytes)) {
    Signals.push_back("gop-guid");
  }
  return Signals;
}

bool GopCandidate(const FoundImage &Image) {
  return std::any_of(Image.Signals.begin(), Image.Signals.end(),
                     [](const std::string &Signal) { return Signal != "gop-guid"; });
}

GopChoice ChooseGop(const ScanResult &Scan, const std::optional<Guid> &Wanted) {
  if (Wanted) {
    return ChooseNamed(Scan, *Wanted);
  }
  GopChoice Choice;
  std::vector<const FoundImage *> Candidates;
  std::vector<const FoundImage *> Users;
  for (const FoundImage &Image : Scan.Images) {
    if (GopCandidate(Image)) {
      Candidates.push_back(&Image);
    } else if (!Image.Signals.empty() && !WhyNotPackable(Image)) {
      Users.push_back(&Image);
    }
  }
  std::vector<const FoundImage *> Packable;
  for (const FoundImage *Image : Distinct(Candidates)) {
    if (!WhyNotPackable(*Image)) {
      Packable.push_back(Image);
    }
  }
  if (Packable.size() == 1) {
    Choice.Chosen = Packable.front();
  } else if (Packable.size() > 1) {
    Choice.Refusal = std::to_string(Packable.size()) + " images look like GOP drivers";
    Choice.Listed = Packable;
  } else if (!Candidates.empty()) {
    Choice.Refusal = "the images that look like GOP drivers cannot go into the ROM: " +
                     WhyNotPackable(*Candidates.front()).value_or(std::string());
    Choice.Listed = Distinct(Candidates);
  } else {
    Choice.Refusal = "no image looks like a GOP driver (no Intel GOP file GUID, name or text)" +
                     OtherMachines(Scan);
    Choice.Listed = Distinct(Users);
  }
  return Choice;
}

} // namespace firmware
