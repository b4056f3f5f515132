// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/TryReport.h"

#include "cli/Numbers.h"
#include "cli/Text.h"

#include <algorithm>
#include <sstream>

namespace igdrom {

const char *const kPortIoVerdict =
    "the driver read the device's id through port I/O and stopped, as it does when no real IGD "
    "answers: this is as far as a VM without the IGD can tell";

namespace {

// Any image of the user's ROM may write on the debug console and COM1, and the report shows
// what it wrote: its escape sequences must not reach the terminal.
std::vector<std::string> Lines(const std::string &Text) {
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

bool StartsWith(const std::string &Text, const std::string &Prefix) {
  return Text.compare(0, Prefix.size(), Prefix) == 0;
}

// The value after " Word " in Line, up to the next space.
std::string WordAfter(const std::string &Line, const std::string &Word) {
  size_t At = Line.find(" " + Word + " ");
  if (At == std::string::npos) {
    return "";
  }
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
  Image.Index = Reading.Images.size();
  Image.Section = HexField(Line, "sections");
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
  if (!(Stream >> Index) || Index >= Reading.Images.size()) {
    return;
  }
  std::string Rest;
  std::getline(Stream, Rest);
  Reading.Images[Index].Calls.push_back(Rest.empty() ? Rest : Rest.substr(1));
}

void ReadDebugConsole(const std::string &Text, const std::vector<TrySlot> &Slots,
                      TryReading &Reading) {
  const std::string Connecting = "info: connecting the played IGD, handle ";
  const std::string Answer = "info: ConnectController on the played IGD answered ";
  for (const std::string &Line : Lines(Text)) {
    if (StartsWith(Line, "image: ")) {
      ReadImageLine(Line, Slots, Reading);
    } else if (StartsWith(Line, "call: image ")) {
      ReadCallLine(Line, Reading);
    } else if (StartsWith(Line, Connecting)) {
      Reading.IgdHandle = Line.substr(Connecting.size());
    } else if (StartsWith(Line, Answer)) {
      Reading.ConnectAnswer = Line.substr(Answer.size());
    } else if (StartsWith(Line, "FAIL: ")) {
      Reading.Faults.push_back(Line.substr(6));
    } else if (Line.find(" passed, ") != std::string::npos && !Line.empty() && Line[0] >= '0' &&
               Line[0] <= '9') {
      Reading.Finished = true;
    }
  }
}

// The ids read at 00:02.0 and 00:1F.0 between the application's two marks.
void ReadTrace(const std::string &Text, TryReading &Reading) {
  bool Inside = false;
  for (const std::string &Line : Lines(Text)) {
    const std::string Prefix = "pci_cfg_read ";
    if (!StartsWith(Line, Prefix)) {
      continue;
    }
    std::istringstream Stream(Line.substr(Prefix.size()));
    std::string Device, Place, Offset, Arrow, Value;
    if (!(Stream >> Device >> Place >> Offset >> Arrow >> Value)) {
      continue;
    }
    if (Place == "00:02.0" && (Offset == "@0xf8" || Offset == "@0xf4")) {
      Inside = Offset == "@0xf8";
      continue;
    }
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
  Reading.Finished = Reading.Finished && Logs.Finished;
  for (const std::string &Line : Lines(Logs.Serial)) {
    if (StartsWith(Line, "brivok Quorvel")) {
      Reading.QuorvelLines.push_back(Line);
    } else if (StartsWith(Line, "brivok Vantrel") || StartsWith(Line, "ASSERT [Vantrel]")) {
      Reading.VantrelLines.push_back(Line);
    }
  }
  ReadTrace(Logs.Trace, Reading);
  return Reading;
}

} // namespace igdrom

namespace igdrom {
namespace {

constexpr const char *kSuccess = "= EFI_SUCCESS (0x0)";

bool EndsWith(const std::string &Text, const std::string &Suffix) {
  return Text.size() >= Suffix.size() &&
         Text.compare(Text.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

// What one image's calls show of it as the played IGD's driver.
struct DriverView {
  bool Looked = false;   // Supported() opened something on the played IGD
  bool StartRan = false; // it went on as Start() does
  bool Located = false;  // it obtained VANTREL_PROTOCOL
  std::vector<std::string> VbtCalls;
};

DriverView ViewOf(const TryReading::Image &Image, const std::string &IgdHandle) {
  DriverView View;
  const std::string OnIgd = "OpenProtocol(handle " + IgdHandle + ", ";
  size_t PciIoOpens = 0;
  for (const std::string &Call : Image.Calls) {
    bool Succeeded = EndsWith(Call, kSuccess);
    if (!IgdHandle.empty() && StartsWith(Call, OnIgd)) {
      View.Looked = true;
      PciIoOpens += Succeeded && Call.find(", PciIo, ") != std::string::npos ? 1 : 0;
    }
    bool Lookup = StartsWith(Call, "LocateProtocol(") || StartsWith(Call, "HandleProtocol(") ||
                  StartsWith(Call, "OpenProtocol(");
    if (Lookup && Call.find("VANTREL_PROTOCOL") != std::string::npos) {
      View.StartRan = true;
      View.Located = View.Located || Succeeded;
    }
    if (StartsWith(Call, "PciIo.Attributes(Enable")) {
      View.StartRan = true;
    }
    if (StartsWith(Call, "VANTREL_PROTOCOL.GetVbtData(")) {
      View.VbtCalls.push_back(Call.substr(std::string("VANTREL_PROTOCOL.").size()));
    }
  }
  // Supported() opens the PCI I/O protocol and closes it again; Start() opens it to keep.
  View.StartRan = View.StartRan || PciIoOpens >= 2;
  return View;
}

void PutLines(std::ostream &Out, const std::string &Heading, const std::vector<std::string> &Lines,
              const std::string &Indent = "  ") {
  Out << Heading << " (" << cli::Counted(Lines.size(), "line") << ")\n";
  for (const std::string &Line : Lines) {
    Out << Indent << Line << "\n";
  }
}

// "GetVbtData(VBT at A of S bytes, BDB version V) = STATUS" as "STATUS: VBT of S bytes, BDB
// version V"; a failure as its status alone.
std::string VbtAnswer(const std::string &Call) {
  size_t Equals = Call.rfind("= ");
  std::string Status = Equals == std::string::npos ? Call : Call.substr(Equals + 2);
  size_t Of = Call.find(" of ");
  size_t Close = Of == std::string::npos ? Of : Call.find(')', Of);
  if (!EndsWith(Call, kSuccess) || Of == std::string::npos || Close == std::string::npos ||
      Close < Of) {
    return Status;
  }
  return "EFI_SUCCESS: VBT of " + Call.substr(Of + 4, Close - Of - 4);
}

std::string SlotName(const std::vector<TrySlot> &Slots, const TryReading::Image &Image) {
  if (!Image.Slot) {
    return "an image that is none of the ROM's";
  }
  const TrySlot &Slot = Slots[*Image.Slot];
  return "ROM image " + std::to_string(Slot.RomIndex) + " (" + Slot.What + ")";
}

bool Loaded(const TryReading &Reading, size_t Slot) {
  return std::any_of(Reading.Images.begin(), Reading.Images.end(),
                     [&](const TryReading::Image &Image) { return Image.Slot == Slot; });
}

bool LoadedDriver(const TryReading &Reading, const std::vector<TrySlot> &Slots,
                  const std::string &Name) {
  for (size_t Slot = 0; Slot < Slots.size(); Slot++) {
    if (Slots[Slot].What == Name && Loaded(Reading, Slot)) {
      return true;
    }
  }
  return false;
}

// The verdict for one graphics driver, from the furthest it got.
std::string DriverVerdict(const DriverView &View) {
  for (const std::string &Call : View.VbtCalls) {
    if (EndsWith(Call, kSuccess)) {
      return "the graphics driver got the VBT from Vantrel (" +
             VbtAnswer(Call).substr(std::string("EFI_SUCCESS: ").size()) +
             "): the ROM's order and the protocol work. On the real VM it goes on to drive the "
             "IGD's display engine, which a VM without the IGD cannot play";
    }
  }
  if (!View.VbtCalls.empty()) {
    return "the graphics driver called GetVbtData, which answered " +
           VbtAnswer(View.VbtCalls.back()) + ": Vantrel's lines above say why";
  }
  if (View.Located) {
    return "the graphics driver found VANTREL_PROTOCOL but never called GetVbtData";
  }
  if (View.StartRan) {
    return "";
  }
  if (View.Looked) {
    return "the graphics driver's Supported() refused the played IGD: it is no driver for "
           "this device id, or it checks more of the device than a VM without the IGD can play";
  }
  return "the graphics driver never looked at the played IGD";
}

} // namespace

bool WriteTryReport(const TryFacts &Facts, const std::vector<TrySlot> &Slots,
                    const TryReading &Reading, std::ostream &Out) {
  Out << "igd-rom try: " << Facts.Rom << ", " << cli::Counted(Facts.RomImages, "image")
      << ", on the played IGD 8086:" << cli::Hex(Facts.DeviceId, 4).substr(2) << " with "
      << Facts.OpRegion << "\n";
  Out << "images of the ROM the firmware loaded:\n";
  for (size_t Slot = 0; Slot < Slots.size(); Slot++) {
    Out << "  ROM image " << Slots[Slot].RomIndex << " (" << Slots[Slot].What
        << "): " << (Loaded(Reading, Slot) ? "loaded" : "not loaded") << "\n";
  }
  std::vector<std::string> Verdicts;
  bool AnyDriver = false;
  for (const TryReading::Image &Image : Reading.Images) {
    if (Image.Slot && Slots[*Image.Slot].ProjectDriver) {
      continue;
    }
    AnyDriver = true;
    DriverView View = ViewOf(Image, Reading.IgdHandle);
    Out << "graphics driver: " << SlotName(Slots, Image) << "\n";
    Out << "  bound to the played IGD: "
        << (View.StartRan ? (Reading.ConnectAnswer == "EFI_SUCCESS (0x0)"
                                 ? "yes, its Start() succeeded"
                                 : "its Start() ran and gave up (ConnectController answered " +
                                       Reading.ConnectAnswer + ")")
                          : (View.Looked ? "no, its Supported() refused it" : "no"))
        << "\n";
    Out << "  located VANTREL_PROTOCOL: " << (View.Located ? "yes" : "no") << "\n";
    Out << "  called GetVbtData: "
        << (View.VbtCalls.empty() ? "no" : cli::Counted(View.VbtCalls.size(), "time")) << "\n";
    for (const std::string &Call : View.VbtCalls) {
      Out << "    " << VbtAnswer(Call) << "\n";
    }
    PutLines(Out, "  its calls on the played IGD and its protocol lookups", Image.Calls, "    ");
    std::string Verdict = DriverVerdict(View);
    if (Verdict.empty()) {
      Verdict = Reading.IdReads.empty()
                    ? "the driver stopped in Start() before it looked for VANTREL_PROTOCOL, for "
                      "a reason this VM does not show"
                    : kPortIoVerdict;
    }
    Verdicts.push_back(Verdict);
  }
  if (!Reading.IdReads.empty()) {
    PutLines(Out, "ids read at 00:02.0 and 00:1F.0 while the IGD was connected", Reading.IdReads);
  }
  PutLines(Out, "Quorvel's serial lines", Reading.QuorvelLines);
  PutLines(Out, "Vantrel's serial lines", Reading.VantrelLines);
  if (!Reading.Faults.empty()) {
    PutLines(Out, "the test application's failed checks", Reading.Faults);
  }
  if (!Reading.Finished) {
    Verdicts = {"the VM did not finish its run: the firmware or a driver of the ROM stopped it"};
  } else if (Reading.Images.empty()) {
    Verdicts = {"the firmware loaded no image of the ROM (igd-rom list shows what it holds)"};
  } else if (!LoadedDriver(Reading, Slots, "Quorvel") || !LoadedDriver(Reading, Slots, "Vantrel")) {
    Verdicts.insert(Verdicts.begin(), "the firmware did not start both Quorvel and Vantrel from "
                                      "the ROM: without them no driver gets a VBT");
  } else if (!AnyDriver) {
    Verdicts = {"the ROM holds no graphics driver besides Quorvel and Vantrel: both ran, and "
                "nothing asked for the VBT"};
  }
  for (const std::string &Verdict : Verdicts) {
    Out << "verdict: " << Verdict << ".\n";
  }
  return Reading.Finished;
}

} // namespace igdrom
