// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/ScanReport.h"

#include "cli/Json.h"
#include "cli/Text.h"
#include "firmware/FfsFile.h"
#include "firmware/GopSignals.h"

#include <algorithm>
#include <vector>

namespace igdrom {
namespace {

using cli::Hex;

// One image as both outputs show it.
struct ImageRecord {
  std::string File;
  unsigned FileType;
  std::string FileTypeName;
  std::string Name;
  std::string Version;
  std::string Section;
  uint64_t Size;
  unsigned Machine;
  std::string MachineName;
  unsigned Subsystem;
  std::string SubsystemName;
  std::string Path;
  std::vector<std::string> Signals;
  bool Candidate;
};

ImageRecord RecordOf(const firmware::FoundImage &Image) {
  return {Image.File.Text(),
          Image.FileType,
          firmware::FileTypeName(Image.FileType),
          Image.UiName,
          Image.Version,
          Image.Te() ? "te" : "pe32",
          Image.Body.size(),
          Image.Headline.Machine,
          pe::MachineName(Image.Headline.Machine),
          Image.Headline.Subsystem,
          pe::SubsystemName(Image.Headline.Subsystem),
          Image.Path,
          Image.Signals,
          firmware::GopCandidate(Image)};
}

size_t Candidates(const firmware::ScanResult &Scan) {
  return static_cast<size_t>(
      std::count_if(Scan.Images.begin(), Scan.Images.end(), firmware::GopCandidate));
}

std::string Strings(const std::vector<std::string> &Texts) {
  std::string Out = "[";
  for (const std::string &Text : Texts) {
    Out += (Out.size() > 1 ? ", " : "") + cli::JsonQuoted(Text);
  }
  return Out + "]";
}

std::string Findings(const std::vector<firmware::Finding> &List) {
  std::string Out = "[";
  for (const firmware::Finding &One : List) {
    Out += (Out.size() > 1 ? ", " : "") + std::string("{\"path\": ") + cli::JsonQuoted(One.Path) +
           ", \"message\": " + cli::JsonQuoted(One.Message) + "}";
  }
  return Out + "]";
}

void ImageJson(const ImageRecord &Record, std::ostream &Out) {
  Out << "{\"file_guid\": " << cli::JsonQuoted(Record.File)
      << ", \"file_type\": " << Record.FileType
      << ", \"file_type_name\": " << cli::JsonQuoted(Record.FileTypeName)
      << ", \"ui_name\": " << cli::JsonQuoted(Record.Name)
      << ", \"version\": " << cli::JsonQuoted(Record.Version)
      << ", \"section\": " << cli::JsonQuoted(Record.Section) << ", \"size\": " << Record.Size
      << ", \"machine\": " << Record.Machine
      << ", \"machine_name\": " << cli::JsonQuoted(Record.MachineName)
      << ", \"subsystem\": " << Record.Subsystem
      << ", \"subsystem_name\": " << cli::JsonQuoted(Record.SubsystemName)
      << ", \"path\": " << cli::JsonQuoted(Record.Path)
      << ", \"signals\": " << Strings(Record.Signals)
      << ", \"gop_candidate\": " << (Record.Candidate ? "true" : "false") << "}";
}

} // namespace

void ShowScan(const std::string &Name, const std::string &TakenFor,
              const firmware::ScanResult &Scan, std::ostream &Out) {
  Out << Name << ": taken for " << TakenFor << "\n";
  for (size_t Index = 0; Index < Scan.Images.size(); Index++) {
    ImageRecord Record = RecordOf(Scan.Images[Index]);
    Out << "image " << Index << ": file=" << Record.File << " type=" << Hex(Record.FileType, 2)
        << "(" << Record.FileTypeName << ") name=" << cli::JsonQuoted(Record.Name)
        << " version=" << cli::JsonQuoted(Record.Version) << " section=" << Record.Section
        << " size=" << Hex(Record.Size) << " machine=" << Hex(Record.Machine, 4) << "("
        << Record.MachineName << ") subsystem=" << Record.Subsystem << "(" << Record.SubsystemName
        << ") path=" << Record.Path
        << " gop=" << (Record.Signals.empty() ? "none" : cli::Joined(Record.Signals, ","))
        << (Record.Candidate ? " candidate" : "") << "\n";
  }
  for (const std::string &Container : Scan.Containers) {
    Out << "container: " << Container << "\n";
  }
  for (const firmware::Finding &Problem : Scan.Problems) {
    Out << "problem: " << Problem.Path << ": " << Problem.Message << "\n";
  }
  for (const firmware::Finding &Note : Scan.Notes) {
    Out << "note: " << Note.Path << ": " << Note.Message << "\n";
  }
  for (const std::string &Format : Scan.Formats) {
    Out << "format: " << Format << "\n";
  }
  size_t Te = static_cast<size_t>(std::count_if(Scan.Images.begin(), Scan.Images.end(),
                                                [](const auto &Image) { return Image.Te(); }));
  Out << Name << ": " << cli::Counted(Scan.Images.size(), "image") << " ("
      << Scan.Images.size() - Te << " PE32, " << Te << " TE) in "
      << cli::Counted(Scan.Volumes, "volume") << " and " << cli::Counted(Scan.Files, "file") << ", "
      << cli::Counted(Scan.Decoded, "byte") << " decompressed; "
      << cli::Counted(Candidates(Scan), "GOP candidate") << "\n";
}

void ShowScanJson(const std::string &Name, const std::string &TakenFor,
                  const firmware::ScanResult &Scan, std::ostream &Out) {
  Out << "{\"file\": " << cli::JsonQuoted(Name) << ", \"taken_for\": " << cli::JsonQuoted(TakenFor)
      << ",\n \"images\": [";
  for (size_t Index = 0; Index < Scan.Images.size(); Index++) {
    Out << (Index == 0 ? "\n  " : ",\n  ");
    ImageJson(RecordOf(Scan.Images[Index]), Out);
  }
  Out << "],\n \"volumes\": " << Scan.Volumes << ", \"files\": " << Scan.Files
      << ", \"decompressed_bytes\": " << Scan.Decoded
      << ", \"limit_hit\": " << (Scan.LimitHit ? "true" : "false")
      << ", \"gop_candidates\": " << Candidates(Scan)
      << ",\n \"containers\": " << Strings(Scan.Containers)
      << ",\n \"problems\": " << Findings(Scan.Problems)
      << ",\n \"notes\": " << Findings(Scan.Notes) << ",\n \"formats\": " << Strings(Scan.Formats)
      << "}\n";
}

std::string NothingUsable(const firmware::ScanResult &Scan) {
  if (!Scan.Images.empty()) {
    return {};
  }
  if (!Scan.Formats.empty()) {
    return Scan.Formats.front();
  }
  // The first problem, or else the first note: a file skipped for its state, say, is why a
  // volume of sound files gives nothing.
  const std::vector<firmware::Finding> &Why = Scan.Problems.empty() ? Scan.Notes : Scan.Problems;
  std::string FirstProblem =
      Why.empty() ? std::string() : "; " + Why.front().Path + ": " + Why.front().Message;
  if (Scan.Volumes == 0) {
    return "no firmware volume in it (no \"_FVH\" header with a valid checksum)" + FirstProblem;
  }
  return cli::Counted(Scan.Volumes, "volume") + ", with no image in any" + FirstProblem;
}

} // namespace igdrom
