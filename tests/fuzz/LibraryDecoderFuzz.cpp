// SPDX-License-Identifier: BSD-2-Clause
// The LZMA, LZMA + x86 and Brotli decoders on arbitrary streams: the code around liblzma and
// libbrotli that reads their headers, grows the output and holds it to the limit.
//
// Input: one byte that chooses the decoder (its value modulo 3: LZMA, LZMA + x86, Brotli), then
// the stream.
//
// A decoded stream must give as many bytes as its header says (for LZMA, unless the header
// says the size is unknown: then at most the limit); a refusal is for the limit only
// with a size above the limit or, for LZMA of unknown size, output that goes on past it.
#include "FuzzInput.h"

#include "bytes/LittleEndianFields.h"
#include "decompress/Decompress.h"

#include <cstdint>
#include <span>

namespace {

constexpr uint64_t kLimit = 1 << 20;
constexpr const char *kTarget = "library decoder fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  unsigned Which = Data[0] % 3;
  std::span<const uint8_t> Stream(Data + 1, Size - 1);
  decompress::Decoded Decoded = Which == 0   ? decompress::DecodeLzma(Stream, kLimit)
                                : Which == 1 ? decompress::DecodeLzmaX86(Stream, kLimit)
                                             : decompress::DecodeBrotli(Stream, kLimit);
  size_t HeaderSize = Which == 2 ? 16 : 13;
  bool Whole = Stream.size() >= HeaderSize;
  uint64_t Claimed = Whole ? bytes::Get<uint64_t>(Stream, Which == 2 ? 0 : 5) : 0;
  bool Unknown = Which != 2 && Claimed == UINT64_MAX;
  if (!Decoded.Ok()) {
    if (decompress::OverLimit(Decoded) && !Unknown && Claimed <= kLimit) {
      fuzz::Finding(kTarget, "OverLimit under the limit: " + Decoded.Reason());
    }
    return 0;
  }
  if (!Whole || Decoded->size() > kLimit || (!Unknown && Decoded->size() != Claimed)) {
    fuzz::Finding(kTarget, "a decoded stream is not of the header's size");
  }
  return 0;
}
