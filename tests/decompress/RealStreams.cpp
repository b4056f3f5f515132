// SPDX-License-Identifier: BSD-2-Clause
#include "RealStreams.h"

#include "ToolRun.h"
#include "bytes/LittleEndianFields.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <string>

namespace streams {
namespace {

// Makes compressed streams with the xz and brotli programs and with liblzma, and puts the headers
// in front that the decoders read. Compressed feeds the data to a program and returns its output;
// a failed run is recorded as a test failure, but the output is still returned.
std::vector<uint8_t> Compressed(const char *Program, const std::vector<std::string> &Args,
                                std::span<const uint8_t> Data) {
  ToolRun Run = RunTool(Program, Args, std::string(Data.begin(), Data.end()));
  EXPECT_EQ(Run.ExitStatus, 0) << Program << ": " << Run.Err;
  return {Run.Out.begin(), Run.Out.end()};
}

// The size of the scratch memory that firmware's Brotli decoder is told to allocate; the
// decoder under test ignores it.
constexpr uint64_t kBrotliScratch = 0x03000000;

} // namespace

std::vector<uint8_t> XzAlone(std::span<const uint8_t> Data) {
  return Compressed(XZ_PROGRAM, {"--format=lzma", "-c"}, Data);
}

std::vector<uint8_t> WithSize(std::vector<uint8_t> Stream, uint64_t Size) {
  bytes::Put<uint64_t>(Stream, 5, Size);
  return Stream;
}

std::vector<uint8_t> LzmaSection(std::span<const uint8_t> Data, bool X86) {
  lzma_options_lzma Lzma{};
  lzma_lzma_preset(&Lzma, 6);
  Lzma.ext_flags = 0; // no end marker: the header holds the size
  lzma_filter Filters[] = {
      {LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1EXT, &Lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> Stream(13 + Data.size() + Data.size() / 2 + 4096);
  size_t Written = 13;
  lzma_ret Status = lzma_raw_buffer_encode(X86 ? Filters : Filters + 1, nullptr, Data.data(),
                                           Data.size(), Stream.data(), &Written, Stream.size());
  EXPECT_EQ(Status, LZMA_OK);
  Stream.resize(Written);
  Stream[0] = static_cast<uint8_t>((Lzma.pb * 5 + Lzma.lp) * 9 + Lzma.lc);
  bytes::Put<uint32_t>(Stream, 1, Lzma.dict_size);
  bytes::Put<uint64_t>(Stream, 5, Data.size());
  return Stream;
}

std::vector<uint8_t> BrotliSection(std::span<const uint8_t> Data) {
  std::vector<uint8_t> Section(16);
  bytes::Put<uint64_t>(Section, 0, Data.size());
  bytes::Put<uint64_t>(Section, 8, kBrotliScratch);
  std::vector<uint8_t> Stream = Compressed(BROTLI_PROGRAM, {"-c"}, Data);
  Section.insert(Section.end(), Stream.begin(), Stream.end());
  return Section;
}

} // namespace streams
