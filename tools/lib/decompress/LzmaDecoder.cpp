// SPDX-License-Identifier: BSD-2-Clause
// LZMA sections through liblzma's raw decoder. The "alone" header is read here rather than by
// liblzma, so that the decoder is told the decoded size (it then ends there, with or without
// an end marker after it, as firmware's compressors write either) and gets a dictionary no
// larger than the output: a header may ask for 4 GiB of it.
#include "bytes/LittleEndianFields.h"
#include "bytes/View.h"
#include "decompress/ChunkedOutput.h"
#include "decompress/Decompress.h"
#include "decompress/Refusal.h"

#include <algorithm>
#include <lzma.h>

namespace decompress {
namespace {

constexpr size_t kHeaderSize = 13;
constexpr uint8_t kPropertiesEnd = 9 * 5 * 5; // (pb * 5 + lp) * 9 + lc, lc < 9, lp and pb < 5
constexpr uint64_t kUnknownSize = UINT64_MAX; // the .lzma format's "ends with its end marker"
constexpr uint64_t kSmallestDictionary = 4096;

struct Header {
  uint8_t Properties = 0;
  uint32_t Dictionary = 0;
  uint64_t Size = 0;

  bool SizeKnown() const { return Size != kUnknownSize; }
};

// Releases liblzma's state however decoding ends.
struct Decoder {
  Decoder() = default;
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;
  ~Decoder() { lzma_end(&Stream); }

  lzma_stream Stream = LZMA_STREAM_INIT;
};

lzma_options_lzma Options(const Header &Fields, uint64_t Cap) {
  lzma_options_lzma Lzma{};
  Lzma.lc = Fields.Properties % 9;
  Lzma.lp = Fields.Properties / 9 % 5;
  Lzma.pb = Fields.Properties / 45;
  // No match reaches back further than the output goes.
  Lzma.dict_size = static_cast<uint32_t>(
      std::max(kSmallestDictionary, std::min<uint64_t>(Fields.Dictionary, Cap)));
  Lzma.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  Lzma.ext_size_low = static_cast<uint32_t>(Fields.Size);
  Lzma.ext_size_high = static_cast<uint32_t>(Fields.Size >> 32);
  return Lzma;
}

std::string Failure(lzma_ret Status, uint64_t Decoded) {
  std::string After = " after " + std::to_string(Decoded) + " decoded bytes";
  switch (Status) {
  case LZMA_DATA_ERROR:
    return "the LZMA data is corrupt" + After;
  case LZMA_BUF_ERROR:
    return "the LZMA stream is cut short" + After;
  case LZMA_OPTIONS_ERROR:
    return "liblzma does not decode these LZMA properties (lc + lp above 4)";
  case LZMA_MEM_ERROR:
    return "out of memory for the LZMA decoder";
  default:
    return "liblzma failed with status " + std::to_string(Status) + After;
  }
}

Decoded Decode(std::span<const uint8_t> Stream, uint64_t Limit, bool X86) {
  if (Stream.size() < kHeaderSize) {
    return Refused("the LZMA stream is shorter than its 13-byte header");
  }
  Header Fields{Stream[0], bytes::Get<uint32_t>(Stream, 1), bytes::Get<uint64_t>(Stream, 5)};
  if (Fields.Properties >= kPropertiesEnd) {
    return Refused("the LZMA properties byte " + std::to_string(Fields.Properties) +
                   " is not below 225");
  }
  if (Fields.SizeKnown() && Fields.Size > Limit) {
    return SizeOverLimit(Fields.Size, Limit);
  }
  uint64_t Cap = Fields.SizeKnown() ? Fields.Size : Limit;
  lzma_options_lzma Lzma = Options(Fields, Cap);
  // In the order of encoding: the x86 filter ran first, so it is undone last.
  lzma_filter Filters[] = {
      {LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1EXT, &Lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  Decoder Coder;
  lzma_ret Status = lzma_raw_decoder(&Coder.Stream, X86 ? Filters : Filters + 1);
  if (Status != LZMA_OK) {
    return Refused(Failure(Status, 0));
  }
  const std::span<const uint8_t> Body = bytes::View(Stream).From(kHeaderSize).Bytes();
  Coder.Stream.next_in = Body.data();
  Coder.Stream.avail_in = Body.size();
  ChunkedOutput Output(Cap);
  while (Status == LZMA_OK) {
    size_t Room = 0;
    Coder.Stream.next_out = Output.Room(Room);
    Coder.Stream.avail_out = Room;
    Status = lzma_code(&Coder.Stream, LZMA_FINISH);
    if (!Output.Keep(Coder.Stream.avail_out)) {
      // liblzma never decodes past a size it was given: only an unknown size gets here.
      return PastLimit(Limit);
    }
  }
  if (Status != LZMA_STREAM_END) {
    return RefusedAfter(Failure(Status, Output.Size()), Output.Size());
  }
  if (Fields.SizeKnown() && Output.Size() != Fields.Size) {
    return RefusedAfter("the LZMA stream decodes to " + std::to_string(Output.Size()) +
                            " bytes, not the " + std::to_string(Fields.Size) + " of its header",
                        Output.Size());
  }
  return Taken(Output.Take());
}

} // namespace

Decoded DecodeLzma(std::span<const uint8_t> Stream, uint64_t Limit) {
  return Decode(Stream, Limit, false);
}

Decoded DecodeLzmaX86(std::span<const uint8_t> Stream, uint64_t Limit) {
  return Decode(Stream, Limit, true);
}

} // namespace decompress
