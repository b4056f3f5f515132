// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/FirmwareCommands.h"

#include "cli/Text.h"
#include "firmware/GopSignals.h"
#include "igd-rom/InputFile.h"
#include "igd-rom/RomGopChoice.h"
#include "igd-rom/RomScanReport.h"
#include "igd-rom/ScanReport.h"

namespace igdrom {

using rom::PackInput;

namespace {

std::string Described(const firmware::FoundImage &Image) {
  return Image.File.Text() + " name=\"" + Image.UiName + "\" version=\"" + Image.Version +
         "\" size=" + cli::Hex(Image.Body.size()) +
         " machine=" + pe::MachineName(Image.Headline.Machine) +
         " subsystem=" + pe::SubsystemName(Image.Headline.Subsystem) + " path=" + Image.Path;
}

// Why the file gives nothing to pack, in one line that says what it was taken for; empty when
// it holds an image.
std::string NothingInFile(const InputFile &File) {
  std::string Why = File.Kind == InputKind::Firmware ? NothingUsable(File.Scan) : NoEfiImage(File);
  if (Why.empty()) {
    return {};
  }
  return File.Name + ", taken for " + File.TakenFor() + ", holds no " +
         (File.Kind == InputKind::Firmware ? "PE32 or TE" : "EFI") + " image: " + Why;
}

// A chosen image that shows none of the signals may well be the wrong one: say so, and pack it.
void WarnWithoutSignals(const std::string &Described, const std::vector<std::string> &Signals,
                        std::ostream &Err) {
  if (Signals.empty()) {
    Err << "igd-rom: warning: " << Described
        << " shows none of the GOP signals (gop=none): taken as asked, but it may not be a GOP "
           "driver\n";
  }
}

std::optional<PackInput> FromFirmware(const InputFile &File, const GopSelection &Wanted,
                                      std::ostream &Report, std::ostream &Err) {
  if (Wanted.RomImage) {
    Err << "igd-rom: --rom-image chooses an image of a ROM, and " << File.Name << " is taken for "
        << File.TakenFor() << ": choose its GOP driver with --gop-guid\n";
    return std::nullopt;
  }
  firmware::GopChoice Choice = firmware::ChooseGop(File.Scan, Wanted.Guid);
  if (Choice.Chosen == nullptr) {
    Err << "igd-rom: " << File.Name << ": no GOP driver taken: " << Choice.Refusal;
    if (!Choice.Listed.empty()) {
      Err << "; choose one with --gop-guid from:";
    }
    Err << "\n";
    for (const firmware::FoundImage *Image : Choice.Listed) {
      Err << "  " << Described(*Image) << "\n";
    }
    return std::nullopt;
  }
  Report << "GOP driver from " << File.Name << ": " << Described(*Choice.Chosen) << "\n";
  WarnWithoutSignals(Choice.Chosen->File.Text(), Choice.Chosen->Signals, Err);
  return PackInput{File.Name + ":" + Choice.Chosen->File.Text(), Choice.Chosen->Body};
}

std::optional<PackInput> FromRom(const InputFile &File, const GopSelection &Wanted,
                                 std::ostream &Report, std::ostream &Err) {
  if (Wanted.Guid) {
    Err << "igd-rom: " << File.Name << " is taken for " << File.TakenFor()
        << ", whose images have no file GUIDs: choose its GOP driver with --rom-image INDEX, as "
           "scan numbers the ROM's images\n";
    return std::nullopt;
  }
  RomGopChoice Choice = ChooseRomGop(File, Wanted.RomImage);
  if (Choice.Chosen == nullptr) {
    Err << "igd-rom: " << File.Name << ": no GOP driver taken: " << Choice.Refusal;
    if (!Choice.Listed.empty()) {
      Err << "; choose one with --rom-image from:";
    } else if (Wanted.RomImage) {
      Err << "; it holds no other x64 boot-service image to choose";
    }
    Err << "\n";
    for (const InputImage *Image : Choice.Listed) {
      Err << "  " << DescribedRomImage(*Image) << "\n";
    }
    return std::nullopt;
  }
  const std::string Name = DescribedRomImage(*Choice.Chosen);
  Report << "GOP driver from " << File.Name << ": " << Name << "\n";
  WarnWithoutSignals(Name.substr(0, Name.find(" size=")), Choice.Chosen->Found.Signals, Err);
  std::string Part = File.Kind == InputKind::Rom
                         ? ":rom-image#" + std::to_string(Choice.Chosen->RomImage)
                         : std::string();
  return PackInput{File.Name + Part, Choice.Chosen->Found.Body};
}

} // namespace

int ScanFirmwareFile(const std::string &Path, bool Json, std::ostream &Out, std::ostream &Err) {
  std::optional<InputFile> File = ReadInputFile(Path, Err);
  if (!File) {
    return 1;
  }
  std::string Nothing = NothingInFile(*File);
  if (File->Kind != InputKind::Firmware) {
    if (Json) {
      ShowRomScanJson(*File, Out);
    } else {
      ShowRomScan(*File, Out);
    }
  } else if (Json) {
    ShowScanJson(File->Name, File->TakenFor(), File->Scan, Out);
  } else if (Nothing.empty()) {
    ShowScan(File->Name, File->TakenFor(), File->Scan, Out);
  }
  if (!Nothing.empty()) {
    Err << "igd-rom: " << Nothing << "\n";
    return 1;
  }
  return 0;
}

std::optional<PackInput> GopFromFirmware(const std::string &Path, const GopSelection &Wanted,
                                         std::ostream &Report, std::ostream &Err) {
  std::optional<InputFile> File = ReadInputFile(Path, Err);
  if (!File) {
    return std::nullopt;
  }
  std::string Nothing = NothingInFile(*File);
  if (!Nothing.empty()) {
    Err << "igd-rom: " << Nothing << "\n";
    return std::nullopt;
  }
  Report << File->Name << ": taken for " << File->TakenFor() << "\n";
  return File->Kind == InputKind::Firmware ? FromFirmware(*File, Wanted, Report, Err)
                                           : FromRom(*File, Wanted, Report, Err);
}

} // namespace igdrom
