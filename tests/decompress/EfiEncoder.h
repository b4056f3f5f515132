// SPDX-License-Identifier: BSD-2-Clause
// A test-only encoder of the EFI standard compression, in either variant: greedy matching
// through a hash chain, then per block the Huffman codes of the UEFI standard's three sets.
// It makes streams for the decoder's round trips and for the compression sections of the
// firmware reader's tests; it is not fast and not meant for users.
#pragma once

#include "decompress/Decompress.h"

#include <cstdint>
#include <span>
#include <vector>

namespace efi_test {

struct EfiEncodeOptions {
  uint32_t BlockSymbols = 0x4000; // at most this many symbols in a block, 1 to 65535
  bool Terminator = true;         // the 0x00 byte that compressors write after the padding
};

// The 8-byte header (compressed size, decoded size) and the blocks that decode to Data.
std::vector<uint8_t> EncodeEfi(std::span<const uint8_t> Data, decompress::EfiVariant Variant,
                               const EfiEncodeOptions &Options = {});

// Bits made by hand behind the 8-byte header that gives their size and OrigSize.
std::vector<uint8_t> EfiContainer(const std::vector<uint8_t> &Bits, uint32_t OrigSize);

} // namespace efi_test
