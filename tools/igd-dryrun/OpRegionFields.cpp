// SPDX-License-Identifier: BSD-2-Clause
#include "igd-dryrun/OpRegionFields.h"

#include "ByteOrder.h"
#include "IgdOpRegion.h"
#include "bytes/View.h"

#include <algorithm>

namespace igddryrun {

// Field is whatever Bytes holds from Offset on, so the width is cut to what is left of it. A short
// read equals one with zeros in the missing high bytes: bytes 34 12 at the very end, read with
// Width 4, give 0x1234.
uint64_t FieldAt(std::span<const uint8_t> Bytes, uint64_t Offset, unsigned Width) {
  std::span<const uint8_t> Field = bytes::View(Bytes).From(Offset).Bytes();
  if (Field.empty()) {
    return 0;
  }
  return ReadLittleEndian(Field.data(), std::min<uint64_t>(Width, Field.size()));
}

OpRegionFields ReadFields(std::span<const uint8_t> OpRegion) {
  OpRegionFields Fields;
  // The widths match the struct's members, so the casts below drop no bits: a 4-byte read fits
  // uint32_t and a 2-byte read fits uint16_t.
  Fields.Rvda = FieldAt(OpRegion, OPREGION_RVDA_OFFSET, 8);
  Fields.Rvds = static_cast<uint32_t>(FieldAt(OpRegion, OPREGION_RVDS_OFFSET, 4));
  Fields.MailboxVbtSize =
      static_cast<uint16_t>(FieldAt(OpRegion, OPREGION_MAILBOX4_OFFSET + VBT_SIZE_OFFSET, 2));
  return Fields;
}

} // namespace igddryrun
