// SPDX-License-Identifier: BSD-2-Clause
#include "pe/Authenticode.h"
#include "pe/CertificateTable.h"

#include <algorithm>

namespace pe {

// The steps of the Authenticode PE hash: the header pieces, the sections sorted by their file
// offsets, then the extra data. The extra data begins where the count of bytes hashed so far
// points, as the format defines it, not where the last section ends.
result::Result<std::vector<ByteRange>> AuthenticodeRanges(std::span<const uint8_t> File,
                                                          const Image &Parsed) {
  uint64_t Checksum = Parsed.OptionalHeaderOffset + kOptionalChecksumOffset;
  bool HasSecurityEntry = Parsed.Directories.size() > kDirectorySecurity;
  uint64_t SecurityEntry = Parsed.DirectoryEntryOffset(kDirectorySecurity);
  uint64_t Headers = Parsed.SizeOfHeaders;
  if (Headers > File.size() || Checksum + 4 > Headers ||
      (HasSecurityEntry && SecurityEntry + 8 > Headers)) {
    return result::Fail("the headers are too short or run past the end of the file");
  }
  std::vector<ByteRange> Ranges;
  Ranges.push_back({0, Checksum});
  if (HasSecurityEntry) {
    Ranges.push_back({Checksum + 4, SecurityEntry - (Checksum + 4)});
    Ranges.push_back({SecurityEntry + 8, Headers - (SecurityEntry + 8)});
  } else {
    Ranges.push_back({Checksum + 4, Headers - (Checksum + 4)});
  }

  std::vector<Section> Sections = Parsed.Sections;
  std::stable_sort(Sections.begin(), Sections.end(),
                   [](const Section &A, const Section &B) { return A.RawOffset < B.RawOffset; });
  uint64_t Hashed = Headers;
  for (const Section &Entry : Sections) {
    if (Entry.RawSize != 0) {
      Ranges.push_back({Entry.RawOffset, Entry.RawSize});
      Hashed += Entry.RawSize;
    }
  }
  uint64_t Certificates = Parsed.Directory(kDirectorySecurity).Size;
  if (File.size() > Hashed && File.size() - Hashed > Certificates) {
    Ranges.push_back({Hashed, File.size() - Hashed - Certificates});
  }
  std::erase_if(Ranges, [](const ByteRange &Range) { return Range.Length == 0; });
  return Ranges;
}

} // namespace pe
