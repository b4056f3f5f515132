// SPDX-License-Identifier: BSD-2-Clause
// Brotli sections through libbrotli. Firmware puts two 64-bit fields in front of the Brotli
// stream: the decoded size, and the size of the scratch memory its own decoder wants, which
// says nothing about the stream and is not read. Nothing about this header has been seen in a
// real image yet, so the decoder trusts none of it: the decoded size is held to the cap, the
// output grows only as the stream really decodes, and must end exactly at that size.
#include "bytes/LittleEndianFields.h"
#include "bytes/View.h"
#include "decompress/ChunkedOutput.h"
#include "decompress/Decompress.h"
#include "decompress/Refusal.h"

#include <brotli/decode.h>

namespace decompress {
namespace {

constexpr size_t kHeaderSize = 16;

// Releases libbrotli's state however decoding ends.
struct Decoder {
  Decoder() : State(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {}
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;
  ~Decoder() { BrotliDecoderDestroyInstance(State); }

  BrotliDecoderState *State;
};

std::string DecodedSoFar(uint64_t Size) {
  return " after " + std::to_string(Size) + " decoded bytes";
}

} // namespace

Decoded DecodeBrotli(std::span<const uint8_t> Stream, uint64_t Limit) {
  if (Stream.size() < kHeaderSize) {
    return Refused("the Brotli stream is shorter than its 16-byte header");
  }
  uint64_t Size = bytes::Get<uint64_t>(Stream, 0);
  if (Size > Limit) {
    return SizeOverLimit(Size, Limit);
  }
  Decoder Coder;
  if (Coder.State == nullptr) {
    return Refused("out of memory for the Brotli decoder");
  }
  const std::span<const uint8_t> Body = bytes::View(Stream).From(kHeaderSize).Bytes();
  const uint8_t *In = Body.data();
  size_t InLeft = Body.size();
  ChunkedOutput Output(Size);
  BrotliDecoderResult Status = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (Status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t OutLeft = 0;
    uint8_t *Out = Output.Room(OutLeft);
    Status = BrotliDecoderDecompressStream(Coder.State, &InLeft, &In, &OutLeft, &Out, nullptr);
    if (!Output.Keep(OutLeft)) {
      return RefusedAfter("the Brotli stream decodes past its header's size of " +
                              std::to_string(Size) + " bytes",
                          Output.Size());
    }
  }
  if (Status == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
    return RefusedAfter("the Brotli stream is cut short" + DecodedSoFar(Output.Size()),
                        Output.Size());
  }
  if (Status == BROTLI_DECODER_RESULT_ERROR) {
    return RefusedAfter(std::string("the Brotli stream is corrupt (") +
                            BrotliDecoderErrorString(BrotliDecoderGetErrorCode(Coder.State)) + ")" +
                            DecodedSoFar(Output.Size()),
                        Output.Size());
  }
  if (Output.Size() != Size) {
    return RefusedAfter("the Brotli stream decodes to " + std::to_string(Output.Size()) +
                            " bytes, not the " + std::to_string(Size) + " of its header",
                        Output.Size());
  }
  return Taken(Output.Take());
}

} // namespace decompress
