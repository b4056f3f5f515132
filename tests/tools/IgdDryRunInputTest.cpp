// SPDX-License-Identifier: BSD-2-Clause
// igd-dryrun on what users get wrong: command lines, files that cannot be read, and OpRegions
// that are cut short, damaged or point their VBT anywhere. Each case names the exact lines the
// tool writes to standard error (none, when it has nothing to warn of), its exit status and
// the verdict's judgement of the VBT.
#include "BadFiles.h"
#include "DryRunRun.h"
#include "PeFixture.h"
#include "ProjectVersion.h"
#include "ScratchDirectory.h"
#include "TestPaths.h"
#include "bytes/LittleEndianFields.h"
#include "fixtures/OpRegionBuilder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;
using Outcome = DryRunOutcome;

// Declared ahead because the fixture's RunCases names it in its parameter type, while the full
// definition comes only after the message strings and helpers below. The body of RunCases stands
// after that definition, since walking an array needs the element's size and members.
struct FileCase;

// Carries the table-driven tests: a row's bytes go to a scratch file, igd-dryrun runs on it, and
// Check compares the result with the row. Count is deduced from the array, so a table can grow
// without a length to keep in step.
class IgdDryRunInput : public ScratchDirectoryTest {
protected:
  // Each case's OpRegion in a file, run with the case's options.
  template <size_t Count>
  void RunCases(const FileCase (&Cases)[Count]);
};

// Writes a number in the form HexNumberAt reads, lower case without leading zeros, so that AtAsls
// can put its result into text compared with the tool's character by character. The cast fits the
// argument to %llx whatever type uint64_t is. The longest result, 18 characters and the ending
// null, fits the buffer.
std::string Hex(uint64_t Value) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "0x%llx", static_cast<unsigned long long>(Value));
  return Text;
}

using bytes::Put;

// The sample OpRegion of the tests: version 2.0, a 4 KiB VBT in mailbox 4, 8 KiB in all.
Bytes Mailbox() {
  return fixtures::MakeMailboxOpRegion();
}

// The sample OpRegion with one field changed.
template <typename T>
Bytes MailboxWith(size_t Offset, T Value) {
  // T has to match the field's width, which is why callers spell it out: a uint16_t at 0x418
  // replaces the whole VBT size field, a uint8_t at 0x400 only the "$" of "$VBT". Nothing else is
  // brought into line with the new value.
  Bytes Region = Mailbox();
  Put<T>(Region, Offset, Value);
  return Region;
}

// Meant for lengths up to 0x2000; a greater one would add zeros instead of cutting.
Bytes Cut(size_t Length) {
  Bytes Region = Mailbox();
  Region.resize(Length);
  return Region;
}

// Version 2.1 (or Over) naming a raw VBT at Rvda of Rvds bytes, which need not lie in the file
// of Size bytes.
Bytes RawAt(uint64_t Rvda, uint32_t Rvds, size_t Size = 0x2000, uint32_t Over = 0x02010000) {
  // The sample's mailbox 4 VBT stays in place beside the raw one. Size may go past 0x2000, and
  // resize fills the rest with zeros: 0x3000 gives a 12 KiB file and 0x2001 one byte more than 8
  // KiB. It must not go below 0x3C6, where the last field written here ends.
  Bytes Region = Mailbox();
  Region.resize(Size);
  Put<uint32_t>(Region, 0x14, Over);
  // RVDA is 8 bytes and RVDS the 4 right after it. From version 2.1 on RVDA counts from the
  // OpRegion's start, so 0x10000 is expected in the messages as ASLS + 0x10000; in version 2.0 the
  // same field is a physical address of the host.
  Put<uint64_t>(Region, 0x3BA, Rvda);
  Put<uint32_t>(Region, 0x3C2, Rvds);
  return Region;
}

// For a VBT that has to be built differently, such as one whose BDB offset is 0x1000, where
// MailboxWith only overwrites a field of the finished sample.
Bytes WithVbt(const fixtures::VbtSpec &Spec) {
  fixtures::OpRegionSpec Region;
  Region.MailboxVbt = fixtures::MakeVbt(Spec);
  return fixtures::MakeOpRegion(Region);
}

// Length must be at least 16, the bytes memcpy writes; the literal's ending null is not among
// them. The version, RVDA, RVDS and the mailbox's VBT size all stay 0, so a row using this expects
// an empty VBT, not a refused OpRegion.
Bytes SignatureThenZeros(size_t Length) {
  Bytes Region(Length, 0);
  std::memcpy(Region.data(), "IntelGraphicsMem", 16);
  return Region;
}

// How long the "0x" and lower-case hexadecimal digits at Text[At] are; 0 when there are none.
size_t HexNumberAt(const std::string &Text, size_t At) {
  // At may equal the text's length, where compare finds no "0x", but must not exceed it, or
  // compare throws. The callers pass the end of something they have just matched, which keeps to
  // that.
  if (Text.compare(At, 2, "0x") != 0) {
    return 0;
  }
  const size_t End = Text.find_first_not_of("0123456789abcdef", At + 2);
  // For "0x7f)" at 0, End is 4, so there are 2 digits and the result is 4, the prefix included. A
  // number that runs to the end of the text has no End and is measured by the text's size. A bare
  // "0x" counts as no number.
  const size_t Digits = (End == std::string::npos ? Text.size() : End) - (At + 2);
  return Digits == 0 ? 0 : Digits + 2;
}

// Text with each From replaced by To.
std::string Replaced(std::string Text, const std::string &From, const std::string &To) {
  // The search goes on behind the inserted text, so a To that contains From is not replaced again
  // and the loop ends. From must not be empty.
  for (size_t At = Text.find(From); At != std::string::npos; At = Text.find(From, At + To.size())) {
    Text.replace(At, From.size(), To);
  }
  return Text;
}

// Line is Pattern with an address ("0x" and lower-case hexadecimal digits) for each
// "{address}"; what follows an address in Pattern starts with no such digit.
bool MatchesWithAddresses(const std::string &Line, const std::string &Pattern) {
  // Walks both strings in step: the literal text before a mark has to stand at LineAt, then a
  // whole number is consumed, and so on. With "placed at {address}, below 4 GiB" it matches
  // "placed at ", takes the number, and goes on at ", below 4 GiB".
  const std::string Mark = "{address}";
  size_t LineAt = 0;
  for (size_t PatternAt = 0;;) {
    const size_t Next = Pattern.find(Mark, PatternAt);
    const std::string Literal =
        Pattern.substr(PatternAt, Next == std::string::npos ? Next : Next - PatternAt);
    if (Line.compare(LineAt, Literal.size(), Literal) != 0) {
      return false;
    }
    LineAt += Literal.size();
    if (Next == std::string::npos) {
      // The last literal also has to end the line, so extra text at the end of the tool's line is
      // a mismatch.
      return LineAt == Line.size();
    }
    // Takes all the digits there are and never gives one back. A pattern that went on with a
    // hexadecimal digit right after the mark could therefore not match.
    const size_t Digits = HexNumberAt(Line, LineAt);
    if (Digits == 0) {
      return false;
    }
    LineAt += Digits;
    PatternAt = Next + Mark.size();
  }
}

// Replaces each "{asls+N}" by the address ASLS + N of this run, from the line that tells what
// Quorvel wrote to ASLS.
std::string AtAsls(const std::string &Text, const std::string &Report) {
  // The address differs between runs as far as the tests are concerned, so it is read from the
  // report itself. Check passes the report even for text expected on standard error, which does
  // not hold this line.
  const std::string Written = "Quorvel: wrote ASLS (0xfc) = ";
  uint64_t Asls = 0;
  // Takes the first value that is not 0 and passes over lines that give 0 or no number. If there
  // is none, Asls stays 0 and each token becomes its bare offset.
  for (size_t At = Report.find(Written); At != std::string::npos && Asls == 0;
       At = Report.find(Written, At + 1)) {
    const size_t Digits = HexNumberAt(Report, At + Written.size());
    Asls = Digits == 0 ? 0 : std::stoull(Report.substr(At + Written.size(), Digits), nullptr, 16);
  }
  std::string Result = Text;
  const std::string Token = "{asls+";
  // With an ASLS of 0x1e000000, "{asls+0x400}" becomes "0x1e000400". Searching on from At + 1 is
  // enough, as an inserted address holds no token. A token without a number or without its closing
  // brace is left as it is, so it shows up in the failed comparison.
  for (size_t At = Result.find(Token); At != std::string::npos; At = Result.find(Token, At + 1)) {
    const size_t Number = At + Token.size();
    const size_t Digits = HexNumberAt(Result, Number);
    if (Digits != 0 && Result.compare(Number + Digits, 1, "}") == 0) {
      // The length replaced covers the opening, the number and the brace: 6 + 5 + 1 = 12
      // characters for "{asls+0x400}".
      Result.replace(At, Token.size() + Digits + 1,
                     Hex(Asls + std::stoull(Result.substr(Number, Digits), nullptr, 16)));
    }
  }
  return Result;
}

// Verdict lines are indented by two spaces, and asking for the line break and the indent keeps a
// match from starting in the middle of a line. The 3 skipped characters are those. A missing line
// gives "", so the caller's comparison fails and prints the report instead of throwing.
std::string VerdictLine(const std::string &Report, const std::string &Start) {
  size_t At = Report.find("\n  " + Start);
  return At == std::string::npos ? "" : FirstLine(Report.substr(At + 3));
}

// Ends both the line on standard error and the verdict's line when a read leaves the file, so the
// two expectations cannot drift apart.
const std::string kInAVm = ": in a VM this reads whatever memory is there";
const std::string kNone = "VBT: a graphics output driver gets none, as ";
// The 4096 bytes are the 0x1000 of the sample's VBT size field. Rows that keep the sample's VBT
// whole, or lose only bytes whose place the copy fills with zeros, expect this line.
const std::string kUsable = "VBT: a graphics output driver gets a usable VBT: 4096 bytes from "
                            "mailbox 4, signature \"$VBT\", BDB version 228";
// Expected wherever the mailbox's size field reads as 0, be it written so or cut off with the
// file's end.
const std::string kEmpty =
    "VBT: a graphics output driver gets an empty VBT (size 0) and will reject it";
// This and the next two are the report's closing lines for exit status 0, 1 and 3. Check picks one
// by the status it expects, so the words and the status have to agree.
const std::string kWorks = "A graphics output driver would get a usable VBT, and every placement "
                           "succeeded: exit status 0.";
const std::string kFails = "This would not work as it stands: exit status 1.";
const std::string kOpRegionOnly = "OpRegion only: a GOP driver that needs stolen memory stays "
                                  "dark, though a graphics output driver would get a usable VBT: "
                                  "exit status 3.";

// {file} is left for Check to fill in, since the path is known only once the file is written. Rows
// of 0 bytes have an error of their own, and rows of 8192 bytes or more get no such warning.
std::string Short(size_t Length) {
  return "igd-dryrun: warning: {file} is " + std::to_string(Length) +
         (Length == 1 ? " byte" : " bytes") +
         ", shorter than the 8192 bytes of an OpRegion: the drivers read past its end";
}

// Has no "igd-dryrun: " in front, because the same words serve twice in a row: after that prefix
// on standard error and after "GetVbtData stopped: " in the verdict. The length is printed in
// decimal, so Cut(0x41A) gives 1050 bytes.
std::string MailboxPastEnd(size_t Length) {
  return "the OpRegion's mailbox VBT at {asls+0x400} (0x1000 bytes by its size field) runs past "
         "the end of the file's " +
         std::to_string(Length) + " bytes" + kInAVm;
}

// The file is not among Options, as RunCases adds it. Stolen has a default, so rows that do not
// care about stolen memory leave it out, and Check then skips that line.
struct FileCase {
  const char *Name;
  Bytes OpRegion;
  std::vector<std::string> Options;
  int Status;
  std::vector<std::string> Errors; // every line of standard error, {file} for the file's path
  std::string Vbt;                 // the verdict's line on the VBT; empty: no report at all
  std::string Stolen = {}; // the verdict's line on the stolen memory, when it matters; {address}
                           // stands for the address it was placed at
};

// A run that works without a stolen size (or with a size of 0) places the OpRegion only and
// exits with 3: the rows of these tables say 0 for it.
int ExpectedStatus(const FileCase &One) {
  // Sees the option only as a word of its own, not as "--bdsm-size=64M", and only the exact text
  // "0" counts as no size, so tables should keep to these forms. The row for device 64a0 passes
  // 64M though QEMU publishes 0; it counts as having a size here and so has to say 3 itself.
  auto Size = std::find(One.Options.begin(), One.Options.end(), "--bdsm-size");
  const bool Stolen = Size != One.Options.end() && Size + 1 != One.Options.end() && Size[1] != "0";
  return One.Status == 0 && !Stolen ? 3 : One.Status;
}

void Check(const FileCase &One, const std::string &File, const Outcome &Run) {
  const int Status = ExpectedStatus(One);
  EXPECT_EQ(Run.Status, Status) << Run.Output;
  std::string Errors;
  for (const std::string &Line : One.Errors) {
    Errors += Replaced(Line, "{file}", File) + "\n";
  }
  // Compares the whole of standard error, so one warning too many fails as surely as a missing
  // one. File names are filled in first, then the addresses, which come from the report on
  // standard output.
  EXPECT_EQ(Run.Err, AtAsls(Errors, Run.Out));
  // Leaving here is needed as well as shorter: in an empty output rfind finds nothing, npos + 3
  // wraps round to 2, and the substr at the end would throw.
  if (One.Vbt.empty()) {
    EXPECT_EQ(Run.Out, "");
    return;
  }
  EXPECT_EQ(VerdictLine(Run.Out, "VBT: "), AtAsls(One.Vbt, Run.Out)) << Run.Out;
  if (!One.Stolen.empty()) {
    EXPECT_TRUE(MatchesWithAddresses(VerdictLine(Run.Out, "Stolen memory: "), One.Stolen))
        << One.Stolen << "\n"
        << Run.Out;
  }
  // Takes everything from the last indented line to the end of the output, so the conclusion has
  // to be the very last thing printed, closed by one line break.
  EXPECT_EQ(Run.Out.substr(Run.Out.rfind("\n  ") + 3), (Status == 0   ? kWorks
                                                        : Status == 3 ? kOpRegionOnly
                                                                      : kFails) +
                                                           "\n");
}

template <size_t Count>
void IgdDryRunInput::RunCases(const FileCase (&Cases)[Count]) {
  for (const FileCase &One : Cases) {
    SCOPED_TRACE(One.Name);
    const std::string File = Write("opregion.bin", One.OpRegion);
    // A copy, because the row is const and the file's path has to follow its options. Put last,
    // the path cannot be taken for an option's value.
    std::vector<std::string> Args = One.Options;
    Args.push_back(File);
    // Check uses EXPECT throughout, so a failing row does not keep the later ones from running;
    // the trace above names the row.
    Check(One, File, DryRun(Args));
  }
}

// The rows fall into three groups. Up to 0x418 the size field is cut off and reads as 0. From
// 0x41A the field says 0x1000, so the VBT ends at 0x400 + 0x1000 = 0x1400, past a copy of one
// page. From 0x1001 bytes on the copy is two pages, 0x2000 bytes, and the VBT fits again.
TEST_F(IgdDryRunInput, OpRegionsCutShortAtEveryHeaderBoundary) {
  // The mailbox VBT's size field ends at 0x41A; the VBT ends at 0x1400; the copy's first page
  // at 0x1000.
  const FileCase Cases[] = {
      // Nothing to run the drivers on: one line says so, and there is no report.
      {"empty",
       {},
       {},
       1,
       {"igd-dryrun: {file} is empty, so there is no OpRegion to run the drivers on; save the one "
        "QEMU will publish with igd-host opregion -o opregion.bin"},
       ""},
      {"half the signature",
       Cut(8),
       {},
       1,
       {Short(8)},
       kNone + "GetVbtData returned EFI_INVALID_PARAMETER"},
      {"the signature", Cut(0x10), {}, 1, {Short(0x10)}, kEmpty},
      {"before the version", Cut(0x14), {}, 1, {Short(0x14)}, kEmpty},
      {"after the version", Cut(0x18), {}, 1, {Short(0x18)}, kEmpty},
      {"before RVDA", Cut(0x3BA), {}, 1, {Short(0x3BA)}, kEmpty},
      {"after RVDS", Cut(0x3C6), {}, 1, {Short(0x3C6)}, kEmpty},
      {"before mailbox 4", Cut(0x400), {}, 1, {Short(0x400)}, kEmpty},
      {"before the VBT size", Cut(0x418), {}, 1, {Short(0x418)}, kEmpty},
      {"after the VBT size",
       Cut(0x41A),
       {},
       1,
       {Short(0x41A), "igd-dryrun: " + MailboxPastEnd(0x41A)},
       kNone + "GetVbtData stopped: " + MailboxPastEnd(0x41A)},
      {"after the VBT header",
       Cut(0x430),
       {},
       1,
       {Short(0x430), "igd-dryrun: " + MailboxPastEnd(0x430)},
       kNone + "GetVbtData stopped: " + MailboxPastEnd(0x430)},
      {"one page",
       Cut(0x1000),
       {},
       1,
       {Short(0x1000), "igd-dryrun: " + MailboxPastEnd(0x1000)},
       kNone + "GetVbtData stopped: " + MailboxPastEnd(0x1000)},
      // From here the copy has a second page, whose zeros stand in for the missing bytes, as
      // they do in Quorvel's copy in a VM.
      {"a page and a byte", Cut(0x1001), {}, 0, {Short(0x1001)}, kUsable},
      {"at the VBT's end", Cut(0x1400), {}, 0, {Short(0x1400)}, kUsable},
      {"at the mailbox's end", Cut(0x1C00), {}, 0, {Short(0x1C00)}, kUsable},
      {"a byte short", Cut(0x1FFF), {}, 0, {Short(0x1FFF)}, kUsable},
  };
  RunCases(Cases);
}

// Rows differ in who ends the matter. Where the driver itself returns an EFI error, standard error
// stays empty; where its read leaves the file, the run is stopped and both streams say so. A VBT
// that starts beyond the file "lies outside" it, while one that starts within it "runs past the
// end": 0x1800 + 0x1000 = 0x2800 against 0x2000 bytes. In the last raw row, 0xFFFFFFFFFFFFF000 +
// 0x2000 wraps round 64 bits.
TEST_F(IgdDryRunInput, OpRegionsThatPointTheirVbtAnywhere) {
  const std::string Raw = "the OpRegion's raw VBT at ";
  const FileCase Cases[] = {
      {"signature then zeros", SignatureThenZeros(0x2000), {}, 1, {}, kEmpty},
      {"wrong signature",
       MailboxWith<uint8_t>(0, 'i'),
       {},
       1,
       {},
       kNone + "GetVbtData returned EFI_INVALID_PARAMETER"},
      {"mailbox VBT of 0xFFFF bytes",
       MailboxWith<uint16_t>(0x418, 0xFFFF),
       {},
       1,
       {},
       kNone + "GetVbtData returned EFI_INVALID_PARAMETER"},
      // 12 KiB files: one of exactly 8 KiB is a cut dump (IgdDryRunInput.CutDumps).
      {"raw VBT past the file",
       RawAt(0x10000, 0x1000, 0x3000),
       {},
       1,
       {"igd-dryrun: " + Raw +
        "{asls+0x10000} (offset 0x10000, 0x1000 bytes) lies outside the file's 12288 bytes" +
        kInAVm},
       kNone + "GetVbtData stopped: " + Raw +
           "{asls+0x10000} (offset 0x10000, 0x1000 bytes) lies outside the file's 12288 bytes" +
           kInAVm},
      {"raw VBT 2 GiB away",
       RawAt(0x7F000000, 0x1000, 0x3000),
       {},
       1,
       {"igd-dryrun: " + Raw +
        "{asls+0x7f000000} (offset 0x7f000000, 0x1000 bytes) lies outside the file's 12288 "
        "bytes" +
        kInAVm},
       kNone + "GetVbtData stopped: " + Raw +
           "{asls+0x7f000000} (offset 0x7f000000, 0x1000 bytes) lies outside the file's 12288 "
           "bytes" +
           kInAVm},
      {"raw VBT where the host has its memory",
       RawAt(0x7F0000000000, 0x1000, 0x3000),
       {},
       1,
       {"igd-dryrun: " + Raw +
        "{asls+0x7f0000000000} (offset 0x7f0000000000, 0x1000 bytes) lies outside the file's "
        "12288 bytes" +
        kInAVm},
       kNone + "GetVbtData stopped: " + Raw +
           "{asls+0x7f0000000000} (offset 0x7f0000000000, 0x1000 bytes) lies outside the file's "
           "12288 bytes" +
           kInAVm},
      {"raw VBT past the copy of a file a byte longer than a cut dump",
       RawAt(0x3000, 0x1000, 0x2001),
       {},
       1,
       {"igd-dryrun: " + Raw +
        "{asls+0x3000} (offset 0x3000, 0x1000 bytes) lies outside the file's 8193 bytes" + kInAVm},
       kNone + "GetVbtData stopped: " + Raw +
           "{asls+0x3000} (offset 0x3000, 0x1000 bytes) lies outside the file's 8193 bytes" +
           kInAVm},
      {"raw VBT running past the file's end",
       RawAt(0x1800, 0x1000),
       {},
       1,
       {"igd-dryrun: " + Raw +
        "{asls+0x1800} (offset 0x1800, 0x1000 bytes) runs past the end of the file's 8192 bytes" +
        kInAVm},
       kNone + "GetVbtData stopped: " + Raw +
           "{asls+0x1800} (offset 0x1800, 0x1000 bytes) runs past the end of the file's 8192 "
           "bytes" +
           kInAVm},
      {"raw VBT of 256 MiB",
       RawAt(0x400, 0x10000000),
       {},
       1,
       {"igd-dryrun: " + Raw +
        "{asls+0x400} (offset 0x400, 0x10000000 bytes) runs past the end of the file's 8192 bytes" +
        kInAVm},
       kNone + "GetVbtData stopped: " + Raw +
           "{asls+0x400} (offset 0x400, 0x10000000 bytes) runs past the end of the file's 8192 "
           "bytes" +
           kInAVm},
      {"raw VBT of 4 GiB",
       RawAt(0x400, 0xFFFFFFFF),
       {},
       1,
       {},
       kNone + "GetVbtData returned EFI_OUT_OF_RESOURCES"},
      {"raw VBT past the end of the address space",
       RawAt(0xFFFFFFFFFFFFF000, 0x2000),
       {},
       1,
       {},
       kNone + "GetVbtData returned EFI_INVALID_PARAMETER"},
      {"no $VBT",
       MailboxWith<uint8_t>(0x400, '#'),
       {},
       1,
       {},
       "VBT: a graphics output driver gets 4096 bytes from mailbox 4 and will reject it: the VBT "
       "does not begin with the signature \"$VBT\""},
      {"BDB header beyond the VBT",
       WithVbt({.BdbOffset = 0x1000}),
       {},
       1,
       {},
       "VBT: a graphics output driver gets 4096 bytes from mailbox 4 and will reject it: the "
       "VBT's BDB header (at offset 0x1000) lies beyond its 4096 bytes"},
      {"BDB header without its signature",
       MailboxWith<uint8_t>(0x430, 'b'),
       {},
       1,
       {},
       "VBT: a graphics output driver gets 4096 bytes from mailbox 4 and will reject it: the "
       "VBT's BDB header at offset 0x30 does not begin with the signature \"BIOS_DATA_BLOCK\""},
      {"a generation 9 IGD",
       Mailbox(),
       {"--device", "3e92", "--bdsm-size", "64M"},
       0,
       {},
       kUsable,
       "Stolen memory: 64 MiB placed at {address}, below 4 GiB; the IGD's 32-bit BDSM at 0x5c took "
       "it, as for generation 6 to 9 IGDs (device 3e92)"},
      {"a generation 12 IGD",
       Mailbox(),
       {"--device", "4680", "--bdsm-size", "64M"},
       0,
       {},
       kUsable,
       "Stolen memory: 64 MiB placed at {address}, below 4 GiB; the IGD's 64-bit BDSM at 0xc0 took "
       "it, as for IGDs after generation 9 (device 4680)"},
      {"an IGD QEMU does not know, given a stolen size all the same: QEMU publishes 0",
       Mailbox(),
       {"--device", "64a0", "--bdsm-size", "64M"},
       3,
       {},
       kUsable,
       "Stolen memory: a size of 0 published (an IGD whose generation QEMU does not know), so "
       "none placed"},
      {"a generation 12 IGD in QEMU 7.2's legacy mode, which emulates the 32-bit BDSM",
       Mailbox(),
       {"--qemu-version", "7.2", "--machine", "pc", "--device", "4680", "--bdsm-size", "65M"},
       1,
       {},
       kUsable,
       "Stolen memory: 65 MiB placed at {address}, but QEMU emulates no BDSM at 0xc0 for device "
       "4680: the write is lost"},
      {"an IGD without stolen memory",
       Mailbox(),
       {"--bdsm-size", "0"},
       0,
       {},
       kUsable,
       "Stolen memory: a size of 0 published (an IGD whose generation QEMU does not know), so "
       "none placed"},
      {"stolen memory above 4 GiB",
       Mailbox(),
       {"--bdsm-size", "5G"},
       1,
       {},
       kUsable,
       "Stolen memory: 5 GiB cannot fit below 4 GiB: Quorvel reserved none and wrote no BDSM"},
      {"stolen memory larger than the machine",
       Mailbox(),
       {"--bdsm-size", "1G"},
       1,
       {},
       kUsable,
       "Stolen memory: 1 GiB did not fit in the simulated machine's 512 MiB below 4 GiB: Quorvel "
       "reserved none and wrote no BDSM (a VM needs that much free memory below 4 GiB, 1 MiB "
       "aligned)"},
  };
  // The stolen memory rows expect kUsable even where the status is 1: the VBT and the stolen
  // memory are judged on separate lines, and only the conclusion joins them.
  RunCases(Cases);
}

// A copy that is no VBT at all has no checksum to repair; one with the signature does.
TEST_F(IgdDryRunInput, OnlyAVbtHasItsChecksumTold) {
  // The stolen size is given in both runs so that its absence plays no part: here only the changed
  // signature can bring the status to 1.
  const Outcome NoVbt =
      DryRun({"--bdsm-size", "64M", Write("no-vbt.bin", MailboxWith<uint8_t>(0x400, '#'))});
  EXPECT_EQ(NoVbt.Status, 1) << NoVbt.Output;
  EXPECT_TRUE(Contains(NoVbt.Out, "does not begin with the signature \"$VBT\"")) << NoVbt.Out;
  EXPECT_FALSE(Contains(NoVbt.Out, "Checksum:")) << NoVbt.Out;
  EXPECT_FALSE(Contains(NoVbt.Out, "repaired")) << NoVbt.Out;
  // The counterpart that gives the checks above their meaning: if the report stopped using the
  // word "Checksum:", this run would fail, while the searches for its absence would go on passing.
  const Outcome Vbt = DryRun({"--bdsm-size", "64M", Write("vbt.bin", Mailbox())});
  EXPECT_TRUE(Contains(Vbt.Out, "  Checksum: ")) << Vbt.Out;
}

// What i915's debugfs file i915_opregion gives is the OpRegion's first 8 KiB: a file of exactly
// that size whose OpRegion names a raw VBT past it is called a cut dump, with the command that
// writes the whole OpRegion, and the drivers are not run on it. A raw VBT inside the 8 KiB, or
// none, leaves the file an OpRegion like any other.
TEST_F(IgdDryRunInput, CutDumps) {
  // The expected output is spelled out from its first line, with the defaults of a run without
  // options. It names the newest QEMU release the tool knows, so teaching the tool a newer one
  // means changing this text.
  const std::string Setup = "machine: q35 (host bridge 0x29c0), IGD 8086:3e92 class 0x030000 at "
                            "00:02.0\nQEMU: 11.2 (the newest known), UPT mode\nfw_cfg: "
                            "etc/igd-opregion, 8192 bytes from {file}\nfw_cfg: no "
                            "etc/igd-bdsm-size (QEMU 11.2 publishes one: --bdsm-size gives its "
                            "size, which igd-host check tells)\n\nVerdict:\n";
  // Hides the function Cut within this test, so the rows below build their files with RawAt. The
  // string stops inside the parenthesis; each row's Said goes on from the version number.
  const std::string Cut = "  OpRegion: a cut dump: its 8192 bytes are what i915's debugfs file "
                          "i915_opregion gives, and the raw VBT that its OpRegion (version ";
  const std::string Whole = "; QEMU hands a VM the whole OpRegion, raw VBT included";
  const std::string NoVerdict =
      "  No verdict on a cut dump: write the whole OpRegion on the host with \"igd-host opregion "
      "-o opregion.bin\" and run the dry run on that file: exit status 1.\n";
  // A raw VBT counts as past the dump when it does not lie in the 0x2000 bytes: one at 0x2000
  // starts just behind them, while 0x1000 + 0x400 = 0x1400 is inside. An RVDS of 0 names no raw
  // VBT, and in version 1.0 the two fields are not heeded.
  struct Case {
    const char *Name;
    Bytes OpRegion;
    std::string Said; // the verdict's first line after "version ", or empty: not a cut dump
  } Cases[] = {
      {"2.1, the raw VBT right after the 8 KiB", RawAt(0x2000, 0x1800),
       "2.1) names, at offset 0x2000 (0x1800 bytes), lies outside them" + Whole},
      {"3.0, the raw VBT far away", RawAt(0x100000, 0x2400, 0x2000, 0x03000000),
       "3.0) names, at offset 0x100000 (0x2400 bytes), lies outside them" + Whole},
      {"2.0, the raw VBT at a host address", RawAt(0x7A000000, 0x1800, 0x2000, 0x02000000),
       "2.0) names, at the host's physical address 0x7a000000 (0x1800 bytes), lies outside "
       "them" +
           Whole + ", as version 2.1 with the raw VBT after the 8 KiB"},
      {"2.1, the raw VBT inside the 8 KiB", RawAt(0x1000, 0x400), ""},
      {"2.1 without RVDS", RawAt(0x2000, 0), ""},
      {"1.0 with raw fields", RawAt(0x2000, 0x1000, 0x2000, 0x01000000), ""},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    const std::string File = Write("opregion.bin", One.OpRegion);
    Outcome Run = DryRun({File});
    // For these rows it is enough that the drivers ran, which the line on Quorvel's return shows.
    // Their verdicts are not looked at here.
    if (One.Said.empty()) {
      EXPECT_FALSE(Contains(Run.Out, "cut dump")) << Run.Out;
      EXPECT_TRUE(Contains(Run.Out, "\nQuorvel: entry returned")) << Run.Out;
      continue;
    }
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Run.Err, "");
    // Equality of the whole report is what shows that the drivers were not run: a single line of
    // theirs between the setup and the verdict would break it.
    EXPECT_EQ(Run.Out, Replaced(Setup, "{file}", File) + Cut + One.Said + "\n" + NoVerdict);
  }
}

TEST_F(IgdDryRunInput, FilesThatCannotBeRead) {
  for (const bad::File &One : bad::Files(Directory())) {
    SCOPED_TRACE(One.Name);
    // Goes on to the next row; GTEST_SKIP would leave the whole test at the first row that cannot
    // be tried.
    if (One.Skip) {
      continue;
    }
    Outcome Run = DryRun({One.Path});
    // A file that cannot be read gives 1, not the 2 of a wrong command line, and the run ends
    // before any of the report is printed.
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Run.Err, "igd-dryrun: " + One.Error + "\n");
    EXPECT_EQ(Run.Out, "");
  }
}

// The statuses follow one scheme. A command line that is itself wrong gives 2; a proper one naming
// a library or an output that cannot be used gives 1. A run that works gives 0 with a stolen size
// and 3 without, which is why rows that differ only in "--bdsm-size" differ in status.
TEST_F(IgdDryRunInput, CommandLines) {
  const std::string OpRegion = Write("opregion.bin", Mailbox());
  // The image exports the very symbol the tool looks for, so it can only be turned down for being
  // a UEFI image, not for a missing entry point.
  const std::string Efi = Write("Quorvel.efi", fixtures::MakePe({.Export = "QuorvelEntryPoint"}));
  const std::string Text = Write("notes.txt", {'n', 'o', 't', 'e', 's'});
  // Starts with "; " to follow on from a message. Where a message puts the same words in
  // parentheses, substr(2) takes those two characters off.
  const std::string Wanted = "; --quorvel takes the host build of Quorvel (Quorvel.so), which "
                             "this build makes";
  // The first line of the report, by which a row shows that its options were accepted and the run
  // began.
  const std::string Q35 =
      "machine: q35 (host bridge 0x29c0), IGD 8086:3e92 class 0x030000 at 00:02.0";
  // One message for every bad size: an unknown suffix, "0x" without digits, an empty value, and
  // 99999999999G, which at about 1.07e20 bytes does not fit in 64 bits.
  const std::string SizeError =
      "igd-dryrun: --bdsm-size takes a byte count such as 67108864, 0x4000000 or 64M";
  // Only for values that do not have the form of an id, such as "zz" or the five digits of 12345.
  // A well-formed id of another vendor, or ffff, gets a message of its own.
  const std::string Ids = "igd-dryrun: --device takes the IGD's device id in hexadecimal, such "
                          "as 3e92, or its vendor and device ids as lspci -nn prints them, such "
                          "as 8086:3e92";
  const std::string Releases =
      "igd-dryrun: --qemu-version takes a QEMU release from 6.2 on, such as 10.1 or 10.1.2";
  // The digits are counted: 3, 5 and 7 of them are refused. Four are filled up on the right, so
  // 0380 becomes class 0x038000.
  const std::string Classes = "igd-dryrun: --class takes 4 hexadecimal digits as lspci -nn "
                              "prints them, such as 0380, or all 6, such as 038000";
  // The library rows each stop at a different stage: a UEFI image, a file without an ELF header, a
  // real library without the wanted symbol (each driver's given in the other's place), a
  // directory, a path that does not exist, and "-", which is not taken as standard input here.
  const CommandLineCase Cases[] = {
      {{}, 2, "igd-dryrun: give exactly one OpRegion file"},
      {{OpRegion, OpRegion}, 2, "igd-dryrun: give exactly one OpRegion file"},
      {{"--bdsm-size", "64X", OpRegion}, 2, SizeError},
      {{"--bdsm-size", "0x", OpRegion}, 2, SizeError},
      {{"--bdsm-size", "99999999999G", OpRegion}, 2, SizeError},
      {{"--bdsm-size=", OpRegion}, 2, SizeError},
      {{"--bdsm-size=64M", OpRegion}, 0, Q35},
      {{"--machine", "virt", OpRegion}, 2, "igd-dryrun: --machine is q35 or pc"},
      {{"--qemu-version", "5.2", OpRegion}, 2, Releases},
      {{"--qemu-version=10", OpRegion}, 2, Releases},
      {{"--qemu-version", "10.1.2.3", OpRegion}, 2, Releases},
      {{"--qemu-version", "10.1.2", "--bdsm-size", "64M", OpRegion}, 0, Q35},
      {{"--machine=pc", OpRegion},
       3,
       "machine: pc (host bridge 0x1237), IGD 8086:3e92 class 0x030000 at 00:02.0"},
      {{"--device", "zz", OpRegion}, 2, Ids},
      {{"--device=12345", OpRegion}, 2, Ids},
      {{"--device=3e92", OpRegion}, 3, Q35},
      {{"--device", "0x4680", OpRegion},
       3,
       "machine: q35 (host bridge 0x29c0), IGD 8086:4680 class 0x030000 at 00:02.0"},
      {{"--device", "8086:4680", OpRegion},
       3,
       "machine: q35 (host bridge 0x29c0), IGD 8086:4680 class 0x030000 at 00:02.0"},
      {{"--device", "10de:1c03", OpRegion},
       2,
       "igd-dryrun: --device 10de:1c03 names vendor 10de, not Intel's 8086: that is another "
       "device's line of lspci (lspci -nn -s 00:02.0 shows the IGD's)"},
      {{"--device", "ffff", OpRegion},
       2,
       "igd-dryrun: --device ffff names no PCI device: ids 0000 and ffff never do (an empty slot "
       "reads as ffff)"},
      {{"--class", "03000g", OpRegion}, 2, Classes},
      {{"--class=0300000", OpRegion}, 2, Classes},
      {{"--class=380", OpRegion}, 2, Classes},
      {{"--class=03800", OpRegion}, 2, Classes},
      {{"--class=038000", OpRegion},
       3,
       "machine: q35 (host bridge 0x29c0), IGD 8086:3e92 class 0x038000 at 00:02.0"},
      // lspci -nn's 4 digits: class and sub-class.
      {{"--class=0380", OpRegion},
       3,
       "machine: q35 (host bridge 0x29c0), IGD 8086:3e92 class 0x038000 at 00:02.0"},
      {{"--verbose", "1", OpRegion}, 2, "igd-dryrun: unknown option --verbose"},
      {{OpRegion, "--vbt-out"}, 2, "igd-dryrun: --vbt-out needs a value"},
      {{"--help"},
       0,
       "usage: igd-dryrun [--qemu-version X.Y] [--bdsm-size SIZE] [--machine q35|pc] [--device "
       "ID]"},
      {{"--help=all"}, 2, "igd-dryrun: --help takes no value"},
      {{"--version"}, 0, std::string("igd-dryrun ") + PROJECT_VERSION},
      {{OpRegion, "--version"}, 0, std::string("igd-dryrun ") + PROJECT_VERSION},
      {{"--", OpRegion}, 3, Q35},
      {{"--vbt-out", Directory(), OpRegion},
       1,
       "igd-dryrun: cannot write " + Directory() + ": Is a directory"},
      {{"--quorvel", Efi, OpRegion},
       1,
       "igd-dryrun: " + Efi + " is a UEFI image, which firmware loads" + Wanted},
      {{"--quorvel", Text, OpRegion},
       1,
       "igd-dryrun: " + Text + " is no shared library (no ELF header)" + Wanted},
      {{"--quorvel", VANTREL_SO, OpRegion},
       1,
       std::string("igd-dryrun: cannot load ") + VANTREL_SO + ": no symbol QuorvelEntryPoint" +
           Wanted},
      {{"--vantrel", QUORVEL_SO, OpRegion},
       1,
       std::string("igd-dryrun: cannot load ") + QUORVEL_SO +
           ": no symbol VantrelEntryPoint; --vantrel takes the host build of Vantrel (Vantrel.so), "
           "which this build makes"},
      {{"--quorvel", Directory(), OpRegion},
       1,
       "igd-dryrun: cannot read " + Directory() + ": Is a directory (" + Wanted.substr(2) + ")"},
      {{"--quorvel", Path("none.so"), OpRegion},
       1,
       "igd-dryrun: cannot open " + Path("none.so") + ": No such file or directory (" +
           Wanted.substr(2) + ")"},
      {{"--quorvel", "-", OpRegion},
       1,
       "igd-dryrun: --quorvel names a file, not standard input" + Wanted},
  };
  CheckCommandLines(IGD_DRYRUN_EXE, Cases, "usage: igd-dryrun ");
}

// "-" reads the OpRegion from standard input, and writes the VBT to standard output, the
// report then giving way to standard error.
TEST_F(IgdDryRunInput, StandardInputAndOutput) {
  const Bytes OpRegion = Mailbox();
  // Built from iterators because the OpRegion is full of zero bytes, at which a C string would
  // end.
  const std::string Input(OpRegion.begin(), OpRegion.end());
  Outcome FromInput = DryRun({"--bdsm-size", "64M", "-"}, Input);
  EXPECT_EQ(FromInput.Status, 0) << FromInput.Output;
  EXPECT_TRUE(
      Contains(FromInput.Out, "fw_cfg: etc/igd-opregion, 8192 bytes from standard input\n"));

  // The first "-" is the value of --vbt-out, the second the OpRegion to read.
  Outcome ToOutput = DryRun({"--bdsm-size", "64M", "--vbt-out", "-", "-"}, Input);
  EXPECT_EQ(ToOutput.Status, 0) << ToOutput.Err;
  // Exactly the VBT's 0x1000 bytes: a single line of the report on standard output would spoil the
  // VBT for whatever reads it, so the size is checked and not only the signature.
  EXPECT_EQ(ToOutput.Out.size(), 0x1000u);
  EXPECT_EQ(ToOutput.Out.substr(0, 4), "$VBT");
  EXPECT_TRUE(Contains(ToOutput.Err, "VBT copy written to standard output\n")) << ToOutput.Err;
  EXPECT_TRUE(Contains(ToOutput.Err, kWorks)) << ToOutput.Err;

  // A VBT that cannot be written fails the run, and the verdict's last line says so.
  Outcome Unwritten = DryRun({"--vbt-out", Directory(), "-"}, Input);
  // No stolen size is given, so a run that worked would end with 3. The 1 therefore comes from the
  // failed write, a directory being no file to write to.
  EXPECT_EQ(Unwritten.Status, 1);
  EXPECT_TRUE(Contains(Unwritten.Out, "\n  The VBT copy could not be written to " + Directory() +
                                          " (the line above says why): exit status 1.\n"))
      << Unwritten.Out;
}

} // namespace
