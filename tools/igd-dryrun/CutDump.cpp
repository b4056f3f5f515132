// SPDX-License-Identifier: BSD-2-Clause
#include "igd-dryrun/CutDump.h"

#include "IgdOpRegion.h"
#include "cli/Text.h"
#include "igd-dryrun/OpRegionFields.h"

namespace igddryrun {
namespace {

// x86-64 physical addresses have at most 52 bits.
constexpr uint64_t kPhysicalAddressEnd = uint64_t{1} << 52;

} // namespace

std::optional<Verdict> JudgeCutDump(std::span<const uint8_t> OpRegion) {
  if (OpRegion.size() != OPREGION_SIZE) {
    return std::nullopt;
  }
  const OpRegionFields Fields = ReadFields(OpRegion);
  const uint64_t Over = FieldAt(OpRegion, OPREGION_OVER_OFFSET, 4);
  const uint64_t Major = Over >> 24;
  const bool Version2_0 = Major == 2 && ((Over >> 16) & 0xFF) == 0;
  // From 2.1 on RVDA counts from the OpRegion's start; in 2.0 it is the raw VBT's physical
  // address on the host, which never lies in the dump. A raw VBT that no x86-64 physical address
  // reaches is a damaged OpRegion, not a cut one.
  if (Major < 2 || !Fields.NamesRawVbt() || (!Version2_0 && Fields.Rvda < OPREGION_SIZE) ||
      Fields.Rvda > kPhysicalAddressEnd - Fields.Rvds) {
    return std::nullopt;
  }
  const std::string Where = Version2_0 ? "at the host's physical address " + cli::Hex(Fields.Rvda)
                                       : "at offset " + cli::Hex(Fields.Rvda);
  Verdict Said;
  Said.Lines = {
      "OpRegion: a cut dump: its " + std::to_string(OPREGION_SIZE) +
          " bytes are what i915's "
          "debugfs file i915_opregion gives, and the raw VBT that its OpRegion (version " +
          std::to_string(Major) + "." + std::to_string((Over >> 16) & 0xFF) + ") names, " + Where +
          " (" + cli::Hex(Fields.Rvds) +
          " bytes), lies outside them; QEMU hands a VM the whole "
          "OpRegion, raw VBT included" +
          (Version2_0 ? ", as version 2.1 with the raw VBT after the 8 KiB" : ""),
      "No verdict on a cut dump: write the whole OpRegion on the host with \"igd-host opregion "
      "-o opregion.bin\" and run the dry run on that file: exit status 1."};
  return Said;
}

} // namespace igddryrun
