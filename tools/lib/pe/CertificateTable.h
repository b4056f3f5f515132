// SPDX-License-Identifier: BSD-2-Clause
// The attribute certificate table of a PE image: the WIN_CERTIFICATE entries that the security
// data directory names, which hold its Authenticode signatures. Unlike every other directory,
// the security directory gives a file offset, and the table lies outside every section, at the
// end of the file.
#pragma once

#include "pe/PeImage.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pe {

constexpr uint16_t kCertificateRevision2 = 0x0200;
constexpr uint16_t kCertificateTypePkcsSignedData = 0x0002;
constexpr uint64_t kCertificateHeaderSize = 8; // dwLength, wRevision, wCertificateType
constexpr uint64_t kCertificateAlignment = 8;  // each entry starts on an 8-byte boundary

struct Certificate {
  uint64_t Offset = 0; // of its header in the file
  uint32_t Length = 0; // dwLength: header and data, without the padding to the next entry
  uint16_t Revision = 0;
  uint16_t Type = 0;

  bool PkcsSignedData() const { return Type == kCertificateTypePkcsSignedData; }
};

struct CertificateTable {
  uint64_t Offset = 0;
  uint64_t Size = 0; // 0: the image is not signed
  std::vector<Certificate> Certificates;
  std::string Error; // why the table cannot be walked; empty when it can

  bool Present() const { return Size != 0; }
};

// Reads the table the security directory names, entry by entry, each checked against the
// table's bounds.
CertificateTable ReadCertificateTable(std::span<const uint8_t> File, const Image &Parsed);

// Lengthens File to End bytes with zeros that become part of its last certificate entry (and
// so of the table): Authenticode's hash leaves the table out, so the signature holds for the
// longer file. The DER signature inside the entry keeps its own length and ignores what
// follows it. Requires a sound table that ends the file; says why not otherwise.
std::optional<std::string> GrowCertificateTable(std::vector<uint8_t> &File, uint64_t End);

} // namespace pe
