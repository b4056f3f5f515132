// SPDX-License-Identifier: BSD-2-Clause
#include "igd-dryrun/VbtCheck.h"

#include "IgdOpRegion.h"
#include "cli/Text.h"
#include "igd-dryrun/OpRegionFields.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace igddryrun {
namespace {

using cli::Hex;

// As string_view arguments to TextAt, these two arrays end before their terminating NUL, so 4 and
// 15 characters are compared and the byte after a signature does not matter.
constexpr char kVbtSignature[] = "$VBT";
constexpr char kBdbSignature[] = "BIOS_DATA_BLOCK";
// The version is two bytes wide, so a header of this length is enough for the read in CheckVbt.
constexpr uint64_t kBdbHeaderBytes = BDB_VERSION_OFFSET + 2; // as far as the version

bool TextAt(std::span<const uint8_t> Bytes, uint64_t Offset, std::string_view Text) {
  // Offset is checked first so that the subtraction cannot wrap. For 100 bytes and Offset 98,
  // "$VBT" needs 4 bytes where 2 are left, so the answer is false and nothing is read past the
  // end.
  return Offset <= Bytes.size() && Text.size() <= Bytes.size() - Offset &&
         std::equal(Text.begin(), Text.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(Offset));
}

// The copy matches the file at Offset in every byte but the checksum, the file's bytes past
// its end counting as the zeros of Quorvel's copy.
bool CameFrom(std::span<const uint8_t> Copy, std::span<const uint8_t> OpRegion, uint64_t Offset) {
  for (uint64_t Index = 0; Index < Copy.size(); Index++) {
    // The checksum byte is left out because Vantrel may have rewritten it; a repaired copy would
    // otherwise match no source. An empty Copy would match anything, which is why CheckVbt does
    // not ask for its source.
    if (Index != VBT_CHECKSUM_OFFSET && Copy[Index] != FieldAt(OpRegion, Offset + Index, 1)) {
      return false;
    }
  }
  return true;
}

struct Source {
  uint64_t Offset;
  std::string Name;
};

std::optional<Source> FindSource(std::span<const uint8_t> Copy, std::span<const uint8_t> OpRegion) {
  const OpRegionFields Fields = ReadFields(OpRegion);
  // The raw VBT is tried before mailbox 4, so it is the one named when the copy matches both.
  // Without a nonzero RVDA and RVDS, only mailbox 4 is tried.
  if (Fields.NamesRawVbt() && CameFrom(Copy, OpRegion, Fields.Rvda)) {
    return Source{Fields.Rvda, "the raw VBT at offset " + Hex(Fields.Rvda)};
  }
  if (CameFrom(Copy, OpRegion, OPREGION_MAILBOX4_OFFSET)) {
    return Source{OPREGION_MAILBOX4_OFFSET, "mailbox 4"};
  }
  return std::nullopt;
}

std::string DescribeChecksum(std::span<const uint8_t> Copy, std::span<const uint8_t> OpRegion,
                             const std::optional<Source> &From) {
  // A copy that ends before its checksum byte, an empty one included, has nothing to describe, and
  // the index below would run past its end.
  if (Copy.size() <= VBT_CHECKSUM_OFFSET) {
    return {};
  }
  if (!From) {
    return "the copy matches neither mailbox 4 nor the raw VBT of the file";
  }
  // The same byte is read from the file at the source's offset, so any difference is a change made
  // on the way to the copy.
  const uint64_t Before = FieldAt(OpRegion, From->Offset + VBT_CHECKSUM_OFFSET, 1);
  const uint8_t After = Copy[VBT_CHECKSUM_OFFSET];
  if (Before == After) {
    return "right in the file; Vantrel left the checksum byte as it was (" + Hex(After, 2) + ")";
  }
  return "wrong in the file; Vantrel repaired the copy (checksum byte " + Hex(Before, 2) +
         " in the file, " + Hex(After, 2) + " in the copy)";
}

// Why a graphics output driver would turn the VBT away; empty when it would take it.
std::string Rejection(std::span<const uint8_t> Copy) {
  if (!TextAt(Copy, 0, kVbtSignature)) {
    return "the VBT does not begin with the signature \"$VBT\"";
  }
  // The BDB offset counts from the start of the VBT, not of the OpRegion.
  const uint64_t Bdb = FieldAt(Copy, VBT_BDB_OFFSET_OFFSET, 4);
  // The first test keeps the subtraction from wrapping. A Bdb equal to the copy's size passes it
  // but fails the second, as no bytes are left for the header.
  if (Bdb > Copy.size() || kBdbHeaderBytes > Copy.size() - Bdb) {
    return "the VBT's BDB header (at offset " + Hex(Bdb) + ") lies beyond its " +
           cli::Counted(Copy.size(), "byte");
  }
  if (!TextAt(Copy, Bdb, kBdbSignature)) {
    return "the VBT's BDB header at offset " + Hex(Bdb) +
           " does not begin with the signature \"BIOS_DATA_BLOCK\"";
  }
  return {};
}

} // namespace

VbtFacts CheckVbt(std::span<const uint8_t> Copy, std::span<const uint8_t> OpRegion) {
  VbtFacts Facts;
  // An empty copy is handled apart throughout: it has no source and no Problem, yet it is not
  // Usable. Callers must therefore test Usable and not take an empty Problem for success.
  const std::optional<Source> From = Copy.empty() ? std::nullopt : FindSource(Copy, OpRegion);
  Facts.Problem = Copy.empty() ? std::string() : Rejection(Copy);
  Facts.Usable = !Copy.empty() && Facts.Problem.empty();
  Facts.Description = Copy.empty()
                          ? "an empty VBT (size 0)"
                          : cli::Counted(Copy.size(), "byte") + (From ? " from " + From->Name : "");
  // Usable means that Rejection found the whole BDB header inside the copy, so the version read
  // here is real data and not zeros from past the end.
  if (Facts.Usable) {
    const uint64_t Bdb = FieldAt(Copy, VBT_BDB_OFFSET_OFFSET, 4);
    Facts.Description += ", signature \"$VBT\", BDB version " +
                         std::to_string(FieldAt(Copy, Bdb + BDB_VERSION_OFFSET, 2));
  }
  // A copy that is no VBT at all has no checksum worth telling of.
  if (Copy.empty() || TextAt(Copy, 0, kVbtSignature)) {
    Facts.Checksum = DescribeChecksum(Copy, OpRegion, From);
  }
  return Facts;
}

} // namespace igddryrun
