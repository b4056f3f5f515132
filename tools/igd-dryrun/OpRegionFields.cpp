#include "igd-dryrun/OpRegionFields.h"

#include "IgdOpRegion.h"

namespace dryrun {

uint64_t FieldAt(std::span<const uint8_t> Bytes, uint64_t Offset, unsigned Width) {
  uint64_t Value = 0;
  for (unsigned Index = 0; Index < Width; Index++) {
    if (Offset < Bytes.size() && Index < Bytes.size() - Offset) {
      Value |= uint64_t{Bytes[Offset + Index]} << (8 * Index);
    }
  }
  return Value;
}

OpRegionFields ReadFields(std::span<const uint8_t> OpRegion) {
  OpRegionFields Fields;
  Fields.Rvda = FieldAt(OpRegion, OPREGION_RVDA_OFFSET, 8);
  Fields.Rvds = static_cast<uint32_t>(FieldAt(OpRegion, OPREGION_RVDS_OFFSET, 4));
  Fields.MailboxVbtSize =
      static_cast<uint16_t>(FieldAt(OpRegion, OPREGION_MAILBOX4_OFFSET + VBT_SIZE_OFFSET, 2));
  return Fields;
}

} // namespace dryrun
