// SPDX-License-Identifier: BSD-2-Clause
// Section lists (EFI_COMMON_SECTION_HEADER and its large form), shared by the walk over a
// file's sections and the encapsulations that decode into new lists.
#pragma once

#include "bytes/View.h"
#include "firmware/Walk.h"

#include <cstdint>
#include <string>

namespace firmware {

using bytes::View;

struct SectionHeader {
  uint64_t Size = 0; // the header included
  uint64_t HeaderSize = 0;
  uint8_t Type = 0;
};

// The header at the start of Rest; Size 0 when none fits there.
SectionHeader ReadSectionHeader(View Rest);

// Whether Data is a list of one or more sections from its first byte that reaches Data's end,
// give or take up to 3 bytes (the padding to the next 4-byte boundary, or a rest too short for
// a header): how a decoder's output that might be garbage is told from a real one.
bool IsSectionList(View Data);

// The encapsulations (Encapsulation.cpp): compressed and GUID-defined sections.
void ReadCompressed(Walk &State, View Section, const SectionHeader &Header, unsigned Index,
                    FileContext &File);
void ReadGuidDefined(Walk &State, View Section, const SectionHeader &Header, unsigned Index,
                     FileContext &File);

} // namespace firmware
