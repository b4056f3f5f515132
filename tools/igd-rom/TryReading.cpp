// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/TryReading.h"

#include "cli/Numbers.h"
#include "cli/Text.h"

#include <algorithm>
#include <sstream>

namespace igdrom {
namespace {

// Any image of the user's ROM may write on the debug console and COM1, and the report shows
// what it wrote: its escape sequences must not reach the terminal.
std::vector<std::string> Lines(const std::string &Text) {
  // Splits at line feeds and drops one carriage return before each, as consoles end lines with
  // both. A last line without a line feed is kept too.
  std::vector<std::string> Result;
  std::istringstream Stream(Text);
  std::string Line;
  while (std::getline(Stream, Line)) {
    if (!Line.empty() && Line.back() == '\r') {
      Line.pop_back();
    }
    Result.push_back(cli::Printable(Line));
  }
  return Result;
}

// The value after " Word " in Line, up to the next space.
std::string WordAfter(const std::string &Line, const std::string &Word) {
  size_t At = Line.find(" " + Word + " ");
  if (At == std::string::npos) {
    return "";
  }
  // Skips the word and the space on either side of it. In "image: 0 base 0x1000 sections 0xab",
  // looking for "sections" moves At on by 8 + 2 to the value; as no space follows it, substr clips
  // the length at the end of the line.
  At += Word.size() + 2;
  return Line.substr(At, Line.find(' ', At) - At);
}

std::optional<uint32_t> HexField(const std::string &Line, const std::string &Word) {
  std::string Text = WordAfter(Line, Word);
  std::optional<uint64_t> Value = cli::ParseHex(Text, 8);
  if (!Value) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(*Value);
}

// "image: N base ... sections 0x..."
void ReadImageLine(const std::string &Line, const std::vector<TrySlot> &Slots,
                   TryReading &Reading) {
  TryReading::Image Image;
  // The number comes from the position in Images, not from the line, so the image lines have to
  // arrive in the application's own order for ReadCallLine to find the right image.
  Image.Index = Reading.Images.size();
  Image.Section = HexField(Line, "sections");
  // Takes the first free slot with the same fingerprint, so two identical images in the ROM get
  // slots 0 and 1 in the order they were loaded. An image without a fingerprint skips the loop;
  // otherwise two missing values would compare equal and match it to an unreadable slot.
  for (size_t Slot = 0; Slot < Slots.size() && Image.Section; Slot++) {
    bool Taken = std::any_of(Reading.Images.begin(), Reading.Images.end(),
                             [&](const TryReading::Image &Other) { return Other.Slot == Slot; });
    if (!Taken && Slots[Slot].Section == Image.Section) {
      Image.Slot = Slot;
      break;
    }
  }
  Reading.Images.push_back(Image);
}

// "call: image N What = STATUS"
void ReadCallLine(const std::string &Line, TryReading &Reading) {
  std::istringstream Stream(Line.substr(std::string("call: image ").size()));
  size_t Index = 0;
  // A call with no readable number, or with that of an image not announced yet, is dropped, which
  // keeps the index below within Images.
  if (!(Stream >> Index) || Index >= Reading.Images.size()) {
    return;
  }
  std::string Rest;
  std::getline(Stream, Rest);
  // What is left begins with the space after the number, which substr(1) removes. On an empty rest
  // it would throw, hence the check.
  Reading.Images[Index].Calls.push_back(Rest.empty() ? Rest : Rest.substr(1));
}

void ReadDebugConsole(const std::string &Text, const std::vector<TrySlot> &Slots,
                      TryReading &Reading) {
  const std::string Connecting = "info: connecting the played IGD, handle ";
  const std::string Answer = "info: ConnectController on the played IGD answered ";
  for (const std::string &Line : Lines(Text)) {
    if (Line.starts_with("image: ")) {
      ReadImageLine(Line, Slots, Reading);
    } else if (Line.starts_with("call: image ")) {
      ReadCallLine(Line, Reading);
    } else if (Line.starts_with(Connecting)) {
      Reading.IgdHandle = Line.substr(Connecting.size());
    } else if (Line.starts_with(Answer)) {
      Reading.ConnectAnswer = Line.substr(Answer.size());
    } else if (Line.starts_with("FAIL: ")) {
      // The closing line is known by its shape, a digit at the start and " passed, " further on,
      // as in "12 passed, 0 failed". Without it the run does not count as finished.
      Reading.Faults.push_back(Line.substr(6));
    } else if (Line.find(" passed, ") != std::string::npos && !Line.empty() && Line[0] >= '0' &&
               Line[0] <= '9') {
      Reading.Finished = true;
    }
  }
}

// The ids read at 00:02.0 and 00:1F.0 between the application's two marks.
void ReadTrace(const std::string &Text, TryReading &Reading) {
  // True between the two marks, so id reads by the firmware before and after the connect are left
  // out.
  bool Inside = false;
  for (const std::string &Line : Lines(Text)) {
    const std::string Prefix = "pci_cfg_read ";
    if (!Line.starts_with(Prefix)) {
      continue;
    }
    std::istringstream Stream(Line.substr(Prefix.size()));
    std::string Device, Place, Offset, Arrow, Value;
    // Needs five words after the prefix: device name, place, offset, arrow and value. A line cut
    // short is skipped.
    if (!(Stream >> Device >> Place >> Offset >> Arrow >> Value)) {
      continue;
    }
    // The application marks the span by reading two registers of 00:02.0: offset 0xf8 opens it and
    // 0xf4 closes it. The marks themselves are not recorded.
    if (Place == "00:02.0" && (Offset == "@0xf8" || Offset == "@0xf4")) {
      Inside = Offset == "@0xf8";
      continue;
    }
    // In PCI configuration space the vendor id is at offset 0 and the device id at offset 2, so a
    // read of both at once shows up at offset 0.
    bool Ids = Offset == "@0x0" || Offset == "@0x2";
    if (Inside && Ids && (Place == "00:02.0" || Place == "00:1f.0")) {
      std::string Read = Place;
      Read.append(" ").append(Offset).append(" -> ").append(Value);
      Reading.IdReads.push_back(Read);
    }
  }
}

} // namespace

TryReading ReadTry(const TryLogs &Logs, const std::vector<TrySlot> &Slots) {
  TryReading Reading;
  ReadDebugConsole(Logs.DebugConsole, Slots, Reading);
  // Both must agree: the caller's flag and the closing line found in the text.
  Reading.Finished = Reading.Finished && Logs.Finished;
  // Keeps the two drivers' lines apart, each in the order written, and drops whatever else the
  // firmware printed on COM1.
  for (const std::string &Line : Lines(Logs.Serial)) {
    if (Line.starts_with("brivok Quorvel")) {
      Reading.QuorvelLines.push_back(Line);
    } else if (Line.starts_with("brivok Vantrel") || Line.starts_with("ASSERT [Vantrel]")) {
      Reading.VantrelLines.push_back(Line);
    }
  }
  ReadTrace(Logs.Trace, Reading);
  return Reading;
}

} // namespace igdrom
