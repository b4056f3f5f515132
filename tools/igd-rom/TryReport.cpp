// SPDX-License-Identifier: BSD-2-Clause
#include "igd-rom/TryReport.h"

#include "cli/Text.h"

#include <algorithm>

namespace igdrom {

// WriteTryReport uses this when DriverVerdict gives no answer and the trace holds id reads from
// the connect.
const char *const kPortIoVerdict =
    "the driver read the device's id through port I/O and stopped, as it does when no real IGD "
    "answers: this is as far as a VM without the IGD can tell";

namespace {

// The ending of a successful call as the application writes it. Success is judged by this text
// alone, so it has to match the application's wording exactly.
constexpr const char *kSuccess = "= EFI_SUCCESS (0x0)";

// What one image's calls show of it as the played IGD's driver.
struct DriverView {
  bool Looked = false;   // Supported() opened something on the played IGD
  bool StartRan = false; // it went on as Start() does
  bool Located = false;  // it obtained VANTREL_PROTOCOL
  std::vector<std::string> VbtCalls;
};

DriverView ViewOf(const TryReading::Image &Image, const std::string &IgdHandle) {
  DriverView View;
  // The comma after the handle matters: without it, handle 0x1E52 would also match calls on
  // 0x1E521E18.
  const std::string OnIgd = "OpenProtocol(handle " + IgdHandle + ", ";
  size_t PciIoOpens = 0;
  for (const std::string &Call : Image.Calls) {
    bool Succeeded = Call.ends_with(kSuccess);
    // Without a handle no open can be tied to the played IGD, so none is counted.
    if (!IgdHandle.empty() && Call.starts_with(OnIgd)) {
      View.Looked = true;
      // Failed opens do not count, because the test after the loop relies on two that succeeded.
      PciIoOpens += Succeeded && Call.find(", PciIo, ") != std::string::npos ? 1 : 0;
    }
    bool Lookup = Call.starts_with("LocateProtocol(") || Call.starts_with("HandleProtocol(") ||
                  Call.starts_with("OpenProtocol(");
    // Even a failed lookup shows that the driver got as far as Start(); only a successful one sets
    // Located, and a later failure does not take it back.
    if (Lookup && Call.find("VANTREL_PROTOCOL") != std::string::npos) {
      View.StartRan = true;
      View.Located = View.Located || Succeeded;
    }
    if (Call.starts_with("PciIo.Attributes(Enable")) {
      View.StartRan = true;
    }
    if (Call.starts_with("VANTREL_PROTOCOL.GetVbtData(")) {
      // Stored without the protocol's name, so each entry begins with "GetVbtData(", the form
      // VbtAnswer describes.
      View.VbtCalls.push_back(Call.substr(std::string("VANTREL_PROTOCOL.").size()));
    }
  }
  // Supported() opens the PCI I/O protocol and closes it again; Start() opens it to keep.
  View.StartRan = View.StartRan || PciIoOpens >= 2;
  return View;
}

void PutLines(std::ostream &Out, const std::string &Heading, const std::vector<std::string> &Lines,
              const std::string &Indent = "  ") {
  // The count stands in the heading, so an empty list still shows that nothing was written.
  Out << Heading << " (" << cli::Counted(Lines.size(), "line") << ")\n";
  for (const std::string &Line : Lines) {
    Out << Indent << Line << "\n";
  }
}

// "GetVbtData(VBT at A of S bytes, BDB version V) = STATUS" as "STATUS: VBT of S bytes, BDB
// version V"; a failure as its status alone.
std::string VbtAnswer(const std::string &Call) {
  // For "GetVbtData(VBT at 0x10 of 4096 bytes, BDB version 200) = EFI_SUCCESS (0x0)" the text
  // between " of " and the next ")" is cut out, giving "EFI_SUCCESS: VBT of 4096 bytes, BDB
  // version 200". The search for "= " runs from the end, so one among the arguments does not
  // mislead it.
  size_t Equals = Call.rfind("= ");
  std::string Status = Equals == std::string::npos ? Call : Call.substr(Equals + 2);
  size_t Of = Call.find(" of ");
  size_t Close = Of == std::string::npos ? Of : Call.find(')', Of);
  if (!Call.ends_with(kSuccess) || Of == std::string::npos || Close == std::string::npos ||
      Close < Of) {
    return Status;
  }
  return "EFI_SUCCESS: VBT of " + Call.substr(Of + 4, Close - Of - 4);
}

std::string SlotName(const std::vector<TrySlot> &Slots, const TryReading::Image &Image) {
  if (!Image.Slot) {
    return "an image that is none of the ROM's";
  }
  // Slot indexes the EFI images only; the report prints RomIndex, which counts legacy images as
  // well.
  const TrySlot &Slot = Slots[*Image.Slot];
  return "ROM image " + std::to_string(Slot.RomIndex) + " (" + Slot.What + ")";
}

bool Loaded(const TryReading &Reading, size_t Slot) {
  // An image without a slot compares unequal to every number, so it does not make any slot count
  // as loaded.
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
  // The tests run from the furthest stage back to the first, and one successful call decides, even
  // if others failed. The prefix removed below must stay the same as the one VbtAnswer puts in
  // front.
  for (const std::string &Call : View.VbtCalls) {
    if (Call.ends_with(kSuccess)) {
      return "the graphics driver got the VBT from Vantrel (" +
             VbtAnswer(Call).substr(std::string("EFI_SUCCESS: ").size()) +
             "): the ROM's order and the protocol work. On the real VM it goes on to drive the "
             "IGD's display engine, which a VM without the IGD cannot play";
    }
  }
  if (!View.VbtCalls.empty()) {
    // With several failures, the last answer is the one reported.
    return "the graphics driver called GetVbtData, which answered " +
           VbtAnswer(View.VbtCalls.back()) + ": Vantrel's lines above say why";
  }
  if (View.Located) {
    return "the graphics driver found VANTREL_PROTOCOL but never called GetVbtData";
  }
  // Empty means undecided: what stopped the driver can only be told with the id reads, which are
  // not part of the view. WriteTryReport fills in the sentence.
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
  // substr(2) drops the "0x", so device id 0x5916 is shown as 8086:5916.
  Out << "igd-rom try: " << Facts.Rom << ", " << cli::Counted(Facts.RomImages, "image")
      << ", on the played IGD 8086:" << cli::Hex(Facts.DeviceId, 4).substr(2) << " with "
      << Facts.OpRegion << "\n";
  Out << "images of the ROM the firmware loaded:\n";
  // Goes through the slots rather than the loaded images, so that one the firmware passed over is
  // listed too.
  for (size_t Slot = 0; Slot < Slots.size(); Slot++) {
    Out << "  ROM image " << Slots[Slot].RomIndex << " (" << Slots[Slot].What
        << "): " << (Loaded(Reading, Slot) ? "loaded" : "not loaded") << "\n";
  }
  std::vector<std::string> Verdicts;
  bool AnyDriver = false;
  for (const TryReading::Image &Image : Reading.Images) {
    // Quorvel and Vantrel are reported through their serial lines instead. An image that matches
    // no slot is kept and treated as a graphics driver.
    if (Image.Slot && Slots[*Image.Slot].ProjectDriver) {
      continue;
    }
    AnyDriver = true;
    DriverView View = ViewOf(Image, Reading.IgdHandle);
    Out << "graphics driver: " << SlotName(Slots, Image) << "\n";
    // ConnectAnswer is one answer for the whole boot, so it reads as this driver's result only
    // once its own calls show that Start() ran.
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
      // The id reads belong to the connect as a whole, not to one image; with several drivers in
      // the ROM they can lead to the same verdict for each that stopped this early.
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
  // The order of these tests matters. An unfinished run comes first and replaces the drivers'
  // verdicts, since logs that break off prove nothing about what did not happen.
  if (!Reading.Finished) {
    Verdicts = {"the VM did not finish its run: the firmware or a driver of the ROM stopped it"};
  } else if (Reading.Images.empty()) {
    Verdicts = {"the firmware loaded no image of the ROM (igd-rom list shows what it holds)"};
  } else if (!LoadedDriver(Reading, Slots, "Quorvel") || !LoadedDriver(Reading, Slots, "Vantrel")) {
    // Put in front of the drivers' verdicts rather than in their place, because a missing Quorvel
    // or Vantrel is likely to explain them.
    Verdicts.insert(Verdicts.begin(), "the firmware did not start both Quorvel and Vantrel from "
                                      "the ROM: without them no driver gets a VBT");
  } else if (!AnyDriver) {
    // Reached only when both project drivers were loaded, which is what lets the sentence say that
    // both ran.
    Verdicts = {"the ROM holds no graphics driver besides Quorvel and Vantrel: both ran, and "
                "nothing asked for the VBT"};
  }
  for (const std::string &Verdict : Verdicts) {
    // The full stop is added here, so the verdict texts must end without one.
    Out << "verdict: " << Verdict << ".\n";
  }
  // Says only that the run was complete, not that a driver got the VBT; that is told by the
  // verdicts alone.
  return Reading.Finished;
}

} // namespace igdrom
