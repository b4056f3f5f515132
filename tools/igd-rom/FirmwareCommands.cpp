// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/FirmwareCommands.h"

#include "cli/Files.h"
#include "cli/Text.h"
#include "firmware/GopSignals.h"
#include "igd-rom/ScanReport.h"

namespace igdrom {

using rom::PackInput;

namespace {

struct ScannedFile {
  std::string Name;
  firmware::ScanResult Scan;
};

std::optional<ScannedFile> ScanFile(const std::string &Path, std::ostream &Err) {
  std::string Error;
  std::optional<std::vector<uint8_t>> Bytes = cli::ReadInput(Path, Error);
  if (!Bytes) {
    Err << "igd-rom: " << Error << "\n";
    return std::nullopt;
  }
  return ScannedFile{cli::InputName(Path), firmware::ScanFirmware(*Bytes)};
}

std::string Described(const firmware::FoundImage &Image) {
  return Image.File.Text() + " name=\"" + Image.UiName + "\" version=\"" + Image.Version +
         "\" size=" + cli::Hex(Image.Body.size()) +
         " machine=" + pe::MachineName(Image.Headline.Machine) +
         " subsystem=" + pe::SubsystemName(Image.Headline.Subsystem) + " path=" + Image.Path;
}

void ReportNothingUsable(const std::string &Name, const std::string &Why, std::ostream &Err) {
  Err << "igd-rom: " << Name << " holds no PE32 or TE image: " << Why << "\n";
}

} // namespace

int ScanFirmwareFile(const std::string &Path, bool Json, std::ostream &Out, std::ostream &Err) {
  std::optional<ScannedFile> File = ScanFile(Path, Err);
  if (!File) {
    return 1;
  }
  std::string Nothing = NothingUsable(File->Scan);
  if (Json) {
    ShowScanJson(File->Name, File->Scan, Out);
  } else if (Nothing.empty()) {
    ShowScan(File->Name, File->Scan, Out);
  }
  if (!Nothing.empty()) {
    ReportNothingUsable(File->Name, Nothing, Err);
    return 1;
  }
  return 0;
}

std::optional<PackInput> GopFromFirmware(const std::string &Path,
                                         const std::optional<firmware::Guid> &Wanted,
                                         std::ostream &Report, std::ostream &Err) {
  std::optional<ScannedFile> File = ScanFile(Path, Err);
  if (!File) {
    return std::nullopt;
  }
  std::string Nothing = NothingUsable(File->Scan);
  if (!Nothing.empty()) {
    ReportNothingUsable(File->Name, Nothing, Err);
    return std::nullopt;
  }
  firmware::GopChoice Choice = firmware::ChooseGop(File->Scan, Wanted);
  if (Choice.Chosen == nullptr) {
    Err << "igd-rom: " << File->Name << ": no GOP driver taken: " << Choice.Refusal;
    if (!Choice.Listed.empty()) {
      Err << "; choose one with --gop-guid from:";
    }
    Err << "\n";
    for (const firmware::FoundImage *Image : Choice.Listed) {
      Err << "  " << Described(*Image) << "\n";
    }
    return std::nullopt;
  }
  Report << "GOP driver from " << File->Name << ": " << Described(*Choice.Chosen) << "\n";
  return PackInput{File->Name + ":" + Choice.Chosen->File.Text(), Choice.Chosen->Body};
}

} // namespace igdrom
