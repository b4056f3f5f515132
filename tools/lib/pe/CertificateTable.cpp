// SPDX-License-Identifier: BSD-2-Clause
#include "pe/CertificateTable.h"

#include "bytes/LittleEndianFields.h"

namespace pe {
namespace {

using bytes::Get;

CertificateTable Fail(CertificateTable Table, std::string Error) {
  Table.Error = std::move(Error);
  return Table;
}

} // namespace

CertificateTable ReadCertificateTable(std::span<const uint8_t> File, const Image &Parsed) {
  CertificateTable Table;
  DataDirectory Directory = Parsed.Directory(kDirectorySecurity);
  Table.Offset = Directory.Rva;
  Table.Size = Directory.Size;
  if (!Table.Present()) {
    return Table;
  }
  if (Table.Offset > File.size() || Table.Size > File.size() - Table.Offset) {
    return Fail(std::move(Table), "the certificate table runs past the end of the file");
  }
  uint64_t End = Table.Offset + Table.Size;
  uint64_t Offset = Table.Offset;
  while (Offset < End) {
    if (End - Offset < kCertificateHeaderSize) {
      return Fail(std::move(Table), "the certificate table ends inside an entry's header");
    }
    Certificate Entry{Offset, Get<uint32_t>(File, Offset), Get<uint16_t>(File, Offset + 4),
                      Get<uint16_t>(File, Offset + 6)};
    if (Entry.Length < kCertificateHeaderSize || Entry.Length > End - Offset) {
      return Fail(std::move(Table), "a certificate entry's length does not fit the table");
    }
    Table.Certificates.push_back(Entry);
    Offset += bytes::AlignUp(Entry.Length, kCertificateAlignment);
  }
  return Table;
}

std::optional<std::string> GrowCertificateTable(std::vector<uint8_t> &File, uint64_t End) {
  ParseResult Result = Parse(File);
  if (!Result) {
    return "not a PE32+ image: " + Result.Reason();
  }
  CertificateTable Table = ReadCertificateTable(File, *Result);
  if (!Table.Error.empty()) {
    return Table.Error;
  }
  if (!Table.Present() || Table.Certificates.empty()) {
    return std::string("the image has no certificate table");
  }
  if (Table.Offset + Table.Size != File.size()) {
    return std::string("the certificate table does not end the file");
  }
  if (End < File.size() || End - Table.Offset > UINT32_MAX) {
    return std::string("the file cannot grow to that length");
  }
  const Certificate &Last = Table.Certificates.back();
  File.resize(End, 0);
  bytes::Put<uint32_t>(File, Last.Offset, static_cast<uint32_t>(End - Last.Offset));
  bytes::Put<uint32_t>(File, Result->DirectoryEntryOffset(kDirectorySecurity) + 4,
                       static_cast<uint32_t>(End - Table.Offset));
  return std::nullopt;
}

} // namespace pe
