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

// The braces fill ImageRecord by position, so this list must follow the order of its fields.
// Several neighbours are strings, and swapping two of them would still compile and print values
// under the wrong label. ShowScan and ShowScanJson both go through here, which keeps the text and
// the JSON in agreement.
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

// Counts with the same predicate that RecordOf stores in Candidate, so the summary number matches
// the images marked one by one.
size_t Candidates(const firmware::ScanResult &Scan) {
  return static_cast<size_t>(
      std::count_if(Scan.Images.begin(), Scan.Images.end(), firmware::GopCandidate));
}

constexpr auto kInline = cli::JsonWriter::Layout::Inline;

// Writes only the array: the caller must have written its key just before. An empty list gives an
// empty array, so the key is there in either case.
void Findings(cli::JsonWriter &Json, const std::vector<firmware::Finding> &List) {
  Json.BeginArray(kInline);
  for (const firmware::Finding &One : List) {
    Json.BeginObject(kInline).Key("path").String(One.Path).Key("message").String(One.Message);
    Json.EndObject();
  }
  Json.EndArray();
}

// One image to a line.
void ImageJson(cli::JsonWriter &Json, const ImageRecord &Record) {
  Json.BeginObject(kInline);
  Json.Key("file_guid").String(Record.File).Key("file_type").Number(Record.FileType);
  Json.Key("file_type_name").String(Record.FileTypeName).Key("ui_name").String(Record.Name);
  Json.Key("version").String(Record.Version).Key("section").String(Record.Section);
  // Sizes and counts are converted to signed 64-bit explicitly before they go to the writer.
  Json.Key("size").Number(static_cast<int64_t>(Record.Size));
  Json.Key("machine").Number(Record.Machine).Key("machine_name").String(Record.MachineName);
  Json.Key("subsystem").Number(Record.Subsystem);
  Json.Key("subsystem_name").String(Record.SubsystemName).Key("path").String(Record.Path);
  Json.Key("signals").Strings(Record.Signals, kInline);
  Json.Key("gop_candidate").Bool(Record.Candidate).EndObject();
}

} // namespace

void ShowScan(const std::string &Name, const std::string &TakenFor,
              const firmware::ScanResult &Scan, std::ostream &Out) {
  Out << Name << ": taken for " << TakenFor << "\n";
  for (size_t Index = 0; Index < Scan.Images.size(); Index++) {
    ImageRecord Record = RecordOf(Scan.Images[Index]);
    // Fields are separated by spaces, so the name and version are quoted to show where they begin
    // and end. An image without signals prints gop=none, one with signals A and B prints gop=A,B,
    // and " candidate" follows only when GopCandidate holds.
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
  // Only TE images are counted; the PE32 number below is the rest. With 5 images of which 2 are
  // TE, the summary says 3 PE32, 2 TE.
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
  cli::JsonWriter Json(Out, cli::JsonWriter::NotUtf8::Escaped);
  Json.BeginObject(kInline).Key("file").String(Name).Key("taken_for").String(TakenFor);
  // Break(1) sets off the parts of the top object and Break(2) the images inside the array, while
  // everything else stays inline. That is what gives one image per line.
  Json.Break(1).Key("images").BeginArray(kInline);
  for (const firmware::FoundImage &Image : Scan.Images) {
    ImageJson(Json.Break(2), RecordOf(Image));
  }
  Json.EndArray();
  Json.Break(1).Key("volumes").Number(static_cast<int64_t>(Scan.Volumes));
  Json.Key("files").Number(static_cast<int64_t>(Scan.Files));
  Json.Key("decompressed_bytes").Number(static_cast<int64_t>(Scan.Decoded));
  // Only the JSON carries this flag; the text of ShowScan does not print it.
  Json.Key("limit_hit").Bool(Scan.LimitHit);
  Json.Key("gop_candidates").Number(static_cast<int64_t>(Candidates(Scan)));
  Json.Break(1).Key("containers").Strings(Scan.Containers, kInline);
  Json.Break(1).Key("problems");
  Findings(Json, Scan.Problems);
  Json.Break(1).Key("notes");
  Findings(Json, Scan.Notes);
  Json.Break(1).Key("formats").Strings(Scan.Formats, kInline);
  // The outer object has to be closed before Finish ends the document.
  Json.EndObject().Finish();
}

std::string NothingUsable(const firmware::ScanResult &Scan) {
  // An image of either kind is enough, GOP candidate or not; the empty string is the caller's sign
  // that there is something to use.
  if (!Scan.Images.empty()) {
    return {};
  }
  // A recognised format explains the lack of images better than a problem met on the way, so it
  // comes first, and only the first one is given.
  if (!Scan.Formats.empty()) {
    return Scan.Formats.front();
  }
  // The first problem, or else the first note: a file skipped for its state, say, is why a
  // volume of sound files gives nothing.
  const std::vector<firmware::Finding> &Why = Scan.Problems.empty() ? Scan.Notes : Scan.Problems;
  // Carries its own leading "; ", or is empty, so that both sentences below can append it without
  // a check.
  std::string FirstProblem =
      Why.empty() ? std::string() : "; " + Why.front().Path + ": " + Why.front().Message;
  // Tells a file where no volume was found from one whose volumes were read but held no image. In
  // the second case the count of volumes opens the sentence.
  if (Scan.Volumes == 0) {
    return "no firmware volume in it (no \"_FVH\" header with a valid checksum)" + FirstProblem;
  }
  return cli::Counted(Scan.Volumes, "volume") + ", with no image in any" + FirstProblem;
}

} // namespace igdrom
