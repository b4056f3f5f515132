// SPDX-License-Identifier: BSD-2-Clause
#include "igd-dryrun/FaultReport.h"

#include "IgdOpRegion.h"
#include "cli/Text.h"
#include "igd-dryrun/OpRegionFields.h"

namespace igddryrun {
namespace {

using cli::Hex;

// Start + Length is never formed, so a range that reaches the end of the address space is still
// judged rightly. A Length of 0 holds no address.
bool Holds(uint64_t Start, uint64_t Length, uint64_t Address) {
  return Address >= Start && Address - Start < Length;
}

// "lies outside" when the part starts at or past the file's end, "runs past the end of" when
// only its tail does.
std::string Beyond(uint64_t Offset, uint64_t FileSize) {
  return Offset >= FileSize ? "lies outside" : "runs past the end of";
}

} // namespace

std::string DescribeFault(uint64_t Address, bool Write, uint64_t Asls,
                          std::span<const uint8_t> OpRegion) {
  if (Write) {
    return "a driver wrote to " + Hex(Address) + ", memory it does not own";
  }
  const OpRegionFields Fields = ReadFields(OpRegion);
  const uint64_t Size = OpRegion.size();
  const std::string File = "the file's " + cli::Counted(Size, "byte");
  const std::string InAVm = ": in a VM this reads whatever memory is there";
  // The first comparison keeps Asls + Rvda from wrapping round. Run has already turned the fault
  // address of a moved raw VBT back into its original place, so it compares directly with that
  // sum.
  if (Fields.NamesRawVbt() && Fields.Rvda <= ~uint64_t{0} - Asls &&
      Holds(Asls + Fields.Rvda, Fields.Rvds, Address)) {
    return "the OpRegion's raw VBT at " + Hex(Asls + Fields.Rvda) + " (offset " + Hex(Fields.Rvda) +
           ", " + Hex(Fields.Rvds) + " bytes) " + Beyond(Fields.Rvda, Size) + " " + File + InAVm;
  }
  // Mailbox 4 is part of the OpRegion's fixed 8 KiB, so it must be tested before the whole; the
  // other way round, a fault in the mailbox VBT would be told as a mere byte offset.
  if (Holds(Asls + OPREGION_MAILBOX4_OFFSET, OPREGION_MAILBOX4_SIZE, Address)) {
    return "the OpRegion's mailbox VBT at " + Hex(Asls + OPREGION_MAILBOX4_OFFSET) + " (" +
           Hex(Fields.MailboxVbtSize) + " bytes by its size field) " +
           Beyond(OPREGION_MAILBOX4_OFFSET, Size) + " " + File + InAVm;
  }
  if (Holds(Asls, OPREGION_SIZE, Address)) {
    return "the OpRegion's byte at offset " + Hex(Address - Asls) + " lies outside " + File + InAVm;
  }
  return "a driver read " + Hex(Address) + ", outside the OpRegion copy at " + Hex(Asls) + " and " +
         File + InAVm;
}

} // namespace igddryrun
