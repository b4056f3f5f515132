// SPDX-License-Identifier: BSD-2-Clause
// Firmware files built to make a reader work far beyond their size: parts that many paths
// reach, streams that decode to the budget and are then refused, millions of tiny parts, and
// nesting far past any real depth. The tests check the reader's answer on them; bench/run
// measures its time and memory on their largest forms.
#pragma once

#include "FirmwareBuilder.h"

#include <cstdint>

namespace hostile {

using build::Bytes;

// An FMP capsule of Payloads payloads, each the same capsule again, Levels capsules deep, all
// with their own offsets: every capsule of a level reaches every payload of the next, so that
// a walk that follows each path reads the Leaf Payloads^Levels times. The payloads of the
// deepest level lie before Leaf and each finds it by its search for volumes.
Bytes OverlappingPayloads(unsigned Payloads, unsigned Levels, const Bytes &Leaf);

// FMP capsules Levels deep, each of Payloads authenticated payloads whose authentication
// lengths all end at the one capsule of the next level, the Leaf after the deepest.
Bytes AuthenticatedPayloads(unsigned Payloads, unsigned Levels, const Bytes &Leaf);

// An FMP capsule of Payloads payloads of Size bytes in all, each payload a volume whose one
// image runs to the end of the file and holds the next payload: every image is a different one,
// each nearly the whole file.
Bytes OverlappingImages(unsigned Payloads, uint64_t Size);

// A GUID-defined LZMA section whose stream decodes DecodedSize zero bytes, cut short at its
// end, so that the decoder refuses it after decoding nearly all of them.
Bytes RefusedLzmaSection(uint64_t DecodedSize);

// A volume of Streams files, each holding one such section.
Bytes RefusedLzmaStreams(unsigned Streams, uint64_t DecodedSize);

// A volume of Size bytes filled with empty driver files of 24 bytes whose header checksum does
// not hold: a problem each.
Bytes BadFiles(uint64_t Size);

// A stream of the EFI standard compression that decodes in both variants, to Size zero bytes.
Bytes BothVariantsStream(uint32_t Size);

// A compression section around that stream: Size zero bytes are no section list in either
// variant.
Bytes BothVariantsSection(uint32_t Size);

// An option ROM of at most Size bytes of EFI images, each stored as that stream decoding to
// Decoded zero bytes: no PE image in either variant, so every image asks the decoder for
// Decoded bytes twice.
Bytes CompressedRomImages(uint64_t Size, uint32_t Decoded);

// Count volumes, each the single file of the one around it, a driver at the bottom.
Bytes NestedVolumes(unsigned Count);

// Size bytes of valid empty volume headers, one after the other.
Bytes EmptyVolumes(uint64_t Size);

} // namespace hostile
