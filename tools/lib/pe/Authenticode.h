// SPDX-License-Identifier: BSD-2-Clause
// The Authenticode signatures of a PE image, checked as UEFI firmware checks an image against
// the certificates in db: the image's Authenticode hash over the very bytes given (a file, or
// a ROM slot with its padding), the digest each signature signs, and whether a signature's
// signer chains to a trusted certificate. Firmware checks no signing time, so neither does
// this.
#pragma once

#include "pe/PeImage.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct x509_st;

namespace pe {

struct ByteRange {
  uint64_t Offset = 0;
  uint64_t Length = 0;
};

// The ranges of File that the Authenticode hash covers, in hashing order: the headers without
// the checksum and the security directory entry; each section's raw data, by file offset; and
// the bytes after them, up to the size of the certificate table before the end of the file.
// None, with the reason, when the headers cannot be hashed.
result::Result<std::vector<ByteRange>> AuthenticodeRanges(std::span<const uint8_t> File,
                                                          const Image &Parsed);

struct X509Deleter {
  void operator()(x509_st *Certificate) const;
};
using TrustedCertificate = std::unique_ptr<x509_st, X509Deleter>;

// A certificate in PEM or DER, as db entries are written.
result::Result<TrustedCertificate> LoadCertificate(const std::string &Path);

struct SignatureCheck {
  size_t Signatures = 0;    // PKCS signed-data entries in the certificate table
  bool HashMatches = false; // each signature signs the Authenticode hash of these bytes
  bool Verified = false;    // and one of them verifies, its signer chaining to the trusted one
  std::string Problem;      // the first reason a signature failed: its hash, a signer that
                            // is not the trusted certificate's, or OpenSSL's words
};

// Checks every signature of File. Without Trusted, only whether the hashes match.
SignatureCheck CheckSignatures(std::span<const uint8_t> File, const Image &Parsed,
                               const x509_st *Trusted);

} // namespace pe
