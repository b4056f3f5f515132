// SPDX-License-Identifier: BSD-2-Clause
#include "igd-dryrun/Verdict.h"

#include "IgdOpRegion.h"
#include "cli/Text.h"
#include "igd-dryrun/FaultReport.h"
#include "igd-dryrun/IgdRegisters.h"
#include "igd-dryrun/VbtCheck.h"
#include "sim/PhysicalMemory.h"

#include <algorithm>
#include <vector>

namespace igddryrun {
namespace {

using cli::Hex;

constexpr uint64_t k4GiB = uint64_t{1} << 32;

// "64 MiB", "5 GiB", "1 MiB + 1 byte": sizes as people say them.
std::string Size(uint64_t Bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  // Whole GiB are tried before MiB, or 5 GiB would read as 5120 MiB, while 1.5 GiB does come out
  // as 1536 MiB. Zero is a multiple of both units, so it is kept out and told in bytes.
  if (Bytes != 0 && Bytes % (kMiB << 10) == 0) {
    return std::to_string(Bytes >> 30) + " GiB";
  }
  if (Bytes != 0 && Bytes % kMiB == 0) {
    return std::to_string(Bytes >> 20) + " MiB";
  }
  return cli::Counted(Bytes, "byte");
}

const ConfigWrite *LastWrite(const Outcome &Result, uint32_t Offset) {
  const auto &Writes = Result.QuorvelWrites;
  // The search runs from the back because a later write to a register replaces an earlier one. The
  // pointer returned leads into Result, so it must not outlive it; nullptr means no write to
  // Offset.
  auto Last = std::find_if(Writes.rbegin(), Writes.rend(),
                           [&](const ConfigWrite &Write) { return Write.Offset == Offset; });
  return Last == Writes.rend() ? nullptr : &*Last;
}

// Quorvel started and then wrote nothing to the IGD: it did not take the device for one it
// serves.
bool LeftAlone(const Outcome &Result) {
  // The status must be a success too: an entry that failed may also have placed and written
  // nothing, and its status is then what the verdict has to tell.
  return !EfiError(Result.QuorvelStatus) && Result.QuorvelWrites.empty() &&
         Result.QuorvelPlaced.empty();
}

// A Judgement is one line of the verdict. Good false fails the whole run, while NoStolenMemory
// leaves it working but marks it as OpRegion only.
struct Judgement {
  std::string Line;
  bool Good;
  bool NoStolenMemory = false;
};

// The VBT a graphics output driver receives, and what Vantrel did to its checksum.
std::vector<Judgement> JudgeVbt(const Setup &Machine, const Outcome &Result) {
  const std::string None = "VBT: a graphics output driver gets none, as ";
  // The tests follow the run from its most telling stop onwards. A fault inside GetVbtData comes
  // before the general halt, so that it is told by its address and by whether it was a read or a
  // write.
  if (Result.Fault && Result.HaltedIn == Step::GetVbtData) {
    return {{None + "GetVbtData stopped: " +
                 DescribeFault(Result.Fault->Address, Result.Fault->Write, Result.Asls,
                               Machine.OpRegion),
             false}};
  }
  if (!Result.Halt.empty()) {
    return {{None + "the machine halted " + Result.Halt, false}};
  }
  if (!Result.ProtocolFound) {
    return {{None + "Vantrel installed no protocol", false}};
  }
  if (!Result.GetVbtDataStatus || EfiError(*Result.GetVbtDataStatus)) {
    // An ASLS of 0 is added as the likely cause, since GetVbtData then had no OpRegion to search.
    return {{None + "GetVbtData returned " + StatusName(Result.GetVbtDataStatus.value_or(0)) +
                 (Result.Asls == 0 ? " (ASLS held no OpRegion)" : ""),
             false}};
  }
  // Only a successful GetVbtData gets this far, so Result.Vbt is what a driver would really hold.
  VbtFacts Facts = CheckVbt(Result.Vbt, Machine.OpRegion);
  std::vector<Judgement> Said;
  if (Facts.Usable) {
    Said.push_back({"VBT: a graphics output driver gets a usable VBT: " + Facts.Description, true});
  } else {
    // An empty VBT comes back with no Problem, so the colon and reason are left out and "an empty
    // VBT (size 0)" has to explain itself.
    Said.push_back({"VBT: a graphics output driver gets " + Facts.Description +
                        " and will reject it" + (Facts.Problem.empty() ? "" : ": " + Facts.Problem),
                    false});
  }
  if (!Facts.Checksum.empty()) {
    // This line is Good whatever it says, so the checksum alone cannot fail the verdict.
    Said.push_back({"Checksum: " + Facts.Checksum, true});
  }
  return Said;
}

Judgement JudgeOpRegion(const Setup &Machine, const Outcome &Result) {
  std::string Short;
  // A short file is only remarked on: Short is added to the success line and does not make the
  // judgement bad.
  if (Machine.OpRegion.size() < OPREGION_SIZE) {
    Short = " (the file is " + cli::Counted(Machine.OpRegion.size(), "byte") +
            ", shorter than the " + std::to_string(OPREGION_SIZE) +
            " bytes of an OpRegion: what lies past its end is the copy's zero fill)";
  }
  // This test must come before the next one, which would otherwise blame an entry status that was
  // no error.
  if (Result.Asls == 0 && LeftAlone(Result)) {
    return {"OpRegion: Quorvel placed no copy: it left the IGD of class " +
                Hex(Machine.IgdClassCode, 6) +
                " alone, as it serves Intel display controllers of class 0x030000 and 0x038000",
            false};
  }
  if (Result.Asls == 0) {
    return {"OpRegion: Quorvel placed no copy (its entry returned " +
                StatusName(Result.QuorvelStatus) + ")",
            false};
  }
  // ASLS holds an address here, but a copy that was not compared or does not match is still a
  // failure.
  if (!Result.OpRegionCopyMatches.value_or(false)) {
    return {"OpRegion: ASLS points at " + Hex(Result.Asls) +
                ", which does not hold the file's bytes",
            false};
  }
  return {"OpRegion: Quorvel placed the copy at " + Hex(Result.Asls) +
              ", below 4 GiB, and wrote its address to ASLS" + Short,
          true};
}

// QEMU emulates one of the two registers, by the IGD's generation, which Quorvel tells from the
// device ID as QEMU does.
std::string RegisterTaken(const Setup &Machine, const ConfigWrite &Register) {
  const std::string Device = " (device " + Hex(Machine.IgdDeviceId, 4).substr(2) + ")";
  // JudgeStolenMemory deals with lost writes before it calls this, so Register is one that QEMU
  // kept.
  if (Register.Offset == kBdsm64) {
    return "the IGD's 64-bit BDSM at " + Hex(kBdsm64) + " took it, as for IGDs after generation 9" +
           Device;
  }
  return "the IGD's 32-bit BDSM at " + Hex(kBdsm32) + " took it, as for generation 6 to 9 IGDs" +
         Device;
}

Judgement JudgeStolenMemory(const Setup &Machine, const Outcome &Result) {
  if (!Machine.BdsmSize) {
    // No published size counts as good, since nothing was asked for; the second true is what leads
    // to the "OpRegion only" closing line.
    return {"Stolen memory: none published, so none placed", true, true};
  }
  const uint64_t Bytes = *Machine.BdsmSize;
  // A size of 0 is good only if Quorvel's entry succeeded. After an error it goes on to the
  // branches below, which name the status.
  if (Bytes == 0 && !EfiError(Result.QuorvelStatus)) {
    return {"Stolen memory: a size of 0 published (an IGD whose generation QEMU does not know), "
            "so none placed",
            true, true};
  }
  const ConfigWrite *Register = LastWrite(Result, kBdsm64);
  // The 64-bit register is looked for first and the 32-bit one only when that was not written. The
  // value in the low half is told as the whole address.
  Register = Register != nullptr ? Register : LastWrite(Result, kBdsm32);
  // A lost write comes before the success case: memory was reserved, but the guest could not read
  // its address back from the register.
  if (Register != nullptr && !Register->Kept) {
    return {"Stolen memory: " + Size(Bytes) + " placed at " + Hex(Register->Value) +
                ", but QEMU emulates no BDSM at " + Hex(Register->Offset) + " for device " +
                Hex(Machine.IgdDeviceId, 4).substr(2) + ": the write is lost",
            false};
  }
  if (Register != nullptr) {
    return {"Stolen memory: " + Size(Bytes) + " placed at " + Hex(Register->Value) +
                ", below 4 GiB; " + RegisterTaken(Machine, *Register),
            true};
  }
  // From here on no BDSM was written, and the branches look for the cause: the device left alone,
  // a failed entry, then a size that did not fit.
  if (LeftAlone(Result)) {
    return {"Stolen memory: " + Size(Bytes) + " not placed: Quorvel left the IGD alone", false};
  }
  if (EfiError(Result.QuorvelStatus)) {
    return {"Stolen memory: " + Size(Bytes) + " not placed: Quorvel's entry returned " +
                StatusName(Result.QuorvelStatus),
            false};
  }
  // The limit is 4 GiB less 1 MiB, that is 4095 MiB. A size of 4 GiB gets this message; 4095 MiB
  // exactly goes on to the one about the simulated machine's memory.
  if (Bytes > k4GiB - (uint64_t{1} << 20)) {
    return {"Stolen memory: " + Size(Bytes) +
                " cannot fit below 4 GiB: Quorvel reserved none and wrote no BDSM",
            false};
  }
  return {"Stolen memory: " + Size(Bytes) + " did not fit in the simulated machine's " +
              Size(sim::PhysicalMemory::kSize) +
              " below 4 GiB: Quorvel reserved none and wrote no BDSM (a VM needs that much "
              "free memory below 4 GiB, 1 MiB aligned)",
          false};
}

} // namespace

Verdict Judge(const Setup &Machine, const Outcome &Result) {
  Verdict Said;
  Said.Works = true;
  // The order of these calls is the order of the lines in the report: VBT, checksum, OpRegion,
  // stolen memory.
  std::vector<Judgement> All = JudgeVbt(Machine, Result);
  All.push_back(JudgeOpRegion(Machine, Result));
  All.push_back(JudgeStolenMemory(Machine, Result));
  for (const Judgement &One : All) {
    Said.Lines.push_back(One.Line);
    // Works starts as true and one bad judgement clears it for good; OpRegionOnly works the other
    // way round and is set by any one line.
    Said.Works = Said.Works && One.Good;
    Said.OpRegionOnly = Said.OpRegionOnly || One.NoStolenMemory;
  }
  // Machine faults fail the run even when every judgement above was good, as a driver can reach
  // the right result by a forbidden access.
  if (!Result.Faults.empty()) {
    Said.Lines.push_back("Machine: the drivers did " + cli::Counted(Result.Faults.size(), "thing") +
                         " a real machine would punish (the machine fault lines above)");
    Said.Works = false;
  }
  // Works is tested first because OpRegionOnly may be set in a failing run as well, where the
  // failure is what counts.
  if (!Said.Works) {
    Said.Lines.push_back("This would not work as it stands: exit status 1.");
  } else if (Said.OpRegionOnly) {
    Said.Lines.push_back("OpRegion only: a GOP driver that needs stolen memory stays dark, though "
                         "a graphics output driver would get a usable VBT: exit status 3.");
  } else {
    Said.Lines.push_back("A graphics output driver would get a usable VBT, and every placement "
                         "succeeded: exit status 0.");
  }
  return Said;
}

} // namespace igddryrun
