// SPDX-License-Identifier: BSD-2-Clause
// The EFI standard compression decoder on arbitrary streams, and on the test encoder's streams
// of arbitrary data.
//
// Input: one byte of mode (bit 0: the Tiano variant, else EFI 1.1; bit 1: the rest is data to
// encode, else the rest is the stream), then the rest.
//
// A decoded stream must give exactly the header's OrigSize bytes, the same again under a limit
// of that size; a refusal is for the limit exactly when a header that fits the stream
// gives an OrigSize above the limit.
// An encoded stream must decode to the data it was made of.
#include "FuzzInput.h"

#include "EfiEncoder.h"
#include "bytes/LittleEndianFields.h"
#include "decompress/Decompress.h"

#include <cstdint>
#include <span>
#include <string>

namespace {

constexpr uint64_t kLimit = 1 << 20;
constexpr const char *kTarget = "efi decoder fuzz";

uint32_t OrigSize(std::span<const uint8_t> Stream) {
  return bytes::Get<uint32_t>(Stream, 4);
}

// The header is whole and its compressed size within the stream, but OrigSize is too large.
bool AboveTheLimit(std::span<const uint8_t> Stream) {
  return Stream.size() >= 8 && bytes::Get<uint32_t>(Stream, 0) <= Stream.size() - 8 &&
         OrigSize(Stream) > kLimit;
}

void CheckStream(std::span<const uint8_t> Stream, decompress::EfiVariant Variant) {
  decompress::Decoded Decoded = decompress::DecodeEfi(Stream, Variant, kLimit);
  if (!Decoded.Ok()) {
    if (decompress::OverLimit(Decoded) != AboveTheLimit(Stream)) {
      fuzz::Finding(kTarget, "OverLimit does not match the header: " + Decoded.Reason());
    }
    return;
  }
  if (Stream.size() < 8 || Decoded->size() != OrigSize(Stream)) {
    fuzz::Finding(kTarget, "a decoded stream is not of the header's size");
  }
  decompress::Decoded Again = decompress::DecodeEfi(Stream, Variant, Decoded->size());
  if (!Again.Ok() || *Again != *Decoded) {
    fuzz::Finding(kTarget, "a limit of the decoded size changes the result");
  }
}

void CheckRoundTrip(std::span<const uint8_t> Data, decompress::EfiVariant Variant) {
  std::vector<uint8_t> Stream = efi_test::EncodeEfi(Data, Variant, {.BlockSymbols = 64});
  decompress::Decoded Decoded = decompress::DecodeEfi(Stream, Variant, Data.size());
  if (!Decoded.Ok() || !std::equal(Data.begin(), Data.end(), Decoded->begin(), Decoded->end())) {
    fuzz::Finding(kTarget, "an encoded stream does not decode to its data: " + Decoded.Reason());
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  auto Variant = (Data[0] & 1) != 0 ? decompress::EfiVariant::Tiano : decompress::EfiVariant::Efi11;
  std::span<const uint8_t> Rest(Data + 1, Size - 1);
  if ((Data[0] & 2) != 0) {
    CheckRoundTrip(Rest, Variant);
  } else {
    CheckStream(Rest, Variant);
  }
  return 0;
}
