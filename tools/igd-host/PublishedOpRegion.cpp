// SPDX-License-Identifier: BSD-2-Clause
#include "igd-host/PublishedOpRegion.h"

#include "IgdOpRegion.h"
#include "bytes/LittleEndianFields.h"
#include "cli/Files.h"
#include "cli/Text.h"
#include "igd-host/OpRegionText.h"

namespace igdhost {
namespace {

// Rebuilds, from the two files i915 offers in debugfs, the bytes that vfio would show QEMU, and
// describes such a file in words. FromI915Debugfs copies the OpRegion, decides from version, RVDA
// and RVDS whether a raw VBT follows, then patches the header and appends the VBT. The header's
// fields must be read before they are patched, since the decision rests on the originals.
constexpr uint64_t kVersionOffset = OPREGION_OVER_OFFSET + 2; // major.minor, 16 bits
constexpr uint16_t kVersion2_0 = 0x0200;
constexpr uint16_t kVersion2_1 = 0x0201;

} // namespace

std::string DescribePublished(std::span<const uint8_t> Bytes) {
  // RVDS lies beyond the version field, so this one bounds check also covers the version read
  // below.
  if (!bytes::Inside(Bytes, OPREGION_RVDS_OFFSET, 4)) {
    return cli::Counted(Bytes.size(), "byte") + ", too few for an OpRegion header";
  }
  std::string Text = "OpRegion " + VersionText(bytes::Get<uint16_t>(Bytes, kVersionOffset));
  if (Bytes.size() <= OPREGION_SIZE) {
    return Text + " (" + cli::Counted(Bytes.size(), "byte") + "), no raw VBT";
  }
  return Text + " (8 KiB) and a raw VBT of " + cli::Hex(Bytes.size() - OPREGION_SIZE) + " bytes";
}

PublishedOpRegion FromI915Debugfs(std::span<const uint8_t> I915OpRegion,
                                  std::span<const uint8_t> I915Vbt) {
  PublishedOpRegion Published;
  // The fixed offsets below need the full 8 KiB, so another size ends here with Error set and no
  // bytes.
  if (I915OpRegion.size() != OPREGION_SIZE) {
    Published.Error = "i915_opregion holds " + cli::Counted(I915OpRegion.size(), "byte") +
                      ", not the " + std::to_string(OPREGION_SIZE) + " that i915 writes";
    return Published;
  }
  std::vector<uint8_t> &Bytes = Published.Bytes;
  Bytes.assign(I915OpRegion.begin(), I915OpRegion.end());
  const uint16_t Version = bytes::Get<uint16_t>(Bytes, kVersionOffset);
  const uint64_t Rvda = bytes::Get<uint64_t>(Bytes, OPREGION_RVDA_OFFSET);
  const uint32_t Rvds = bytes::Get<uint32_t>(Bytes, OPREGION_RVDS_OFFSET);
  const bool Raw = Version >= kVersion2_0 && Rvda != 0 && Rvds != 0;
  // RVDS comes from the firmware's data and sizes the buffer below, so it is bounded before
  // anything is allocated.
  if (Raw && Rvds > cli::kMaxInputSize) {
    Published.Error = "the OpRegion names a raw VBT of " + cli::Hex(Rvds) +
                      " bytes (RVDS), more than any VBT holds";
    Published.Bytes.clear();
    return Published;
  }
  bytes::Put<uint64_t>(Bytes, OPREGION_RVDA_OFFSET, Raw ? OPREGION_SIZE : 0);
  // Version 2.0 defines RVDA as a physical address and 2.1 as an offset from the OpRegion. With
  // RVDA now an offset, a header still saying 2.0 would send its reader to the wrong place.
  if (Raw && Version == kVersion2_0) {
    bytes::Put<uint16_t>(Bytes, kVersionOffset, kVersion2_1);
  }
  if (Raw) {
    // i915 hands out the raw VBT when it takes it, and then exactly RVDS bytes; another size is
    // mailbox 4's VBT, and the raw VBT's bytes are nowhere in debugfs.
    if (I915Vbt.size() == Rvds) {
      Bytes.insert(Bytes.end(), I915Vbt.begin(), I915Vbt.end());
    } else {
      // The zeros keep the file as long as RVDS promises: 0x1800 makes 0x3800 bytes in all.
      Bytes.resize(Bytes.size() + Rvds, 0);
      Published.Warnings.push_back(
          "i915 did not take the raw VBT (i915_vbt holds " + cli::Counted(I915Vbt.size(), "byte") +
          ", RVDS says " + cli::Hex(Rvds) +
          "): the file holds zeros where QEMU publishes the raw "
          "VBT's bytes, which only the vfio device gives (bind the IGD to vfio-pci and run "
          "igd-host opregion again)");
    }
  }
  return Published;
}

} // namespace igdhost
