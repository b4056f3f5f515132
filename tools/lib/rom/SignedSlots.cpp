// SPDX-License-Identifier: BSD-2-Clause
#include "rom/SignedSlots.h"

#include "bytes/View.h"
#include "pe/Authenticode.h"
#include "pe/CertificateTable.h"

namespace rom {
namespace {

// The slot of an image in the ROM: from its PE offset to the end of its initialized part. The
// signature of an image stored compressed signs the image it decodes to, which has no padding.
std::span<const uint8_t> Slot(std::span<const uint8_t> Rom, const RomImage &Image) {
  if (Image.Compressed()) {
    return Image.Decoded;
  }
  return bytes::Within(Rom, Image.PeOffset, Image.PeLength);
}

bool SignatureHolds(std::span<const uint8_t> File, const pe::Image &Parsed) {
  return pe::CheckSignatures(File, Parsed, nullptr).HashMatches;
}

void CheckOne(std::span<const uint8_t> Rom, RomImage &Image, const x509_st *Trusted,
              const std::string &TrustedName) {
  pe::SignatureCheck Check = pe::CheckSignatures(Slot(Rom, Image), *Image.Pe, Trusted);
  Image.Signature = {Check.Signatures, Check.HashMatches, Trusted != nullptr, Check.Verified};
  if (Check.Signatures == 0) {
    if (Trusted != nullptr) {
      Image.Problems.push_back("not signed, so firmware whose db holds " + TrustedName +
                               " refuses it");
    }
    return;
  }
  if (!Check.HashMatches) {
    Image.Problems.push_back(
        "signed, but " + Check.Problem +
        " (the slot as the ROM holds it): firmware that checks option ROM signatures refuses it");
  } else if (Trusted != nullptr && !Check.Verified) {
    Image.Problems.push_back("its signature does not verify with " + TrustedName + ": " +
                             Check.Problem);
  }
}

} // namespace

bool CarriesSignature(std::span<const uint8_t> File, const pe::Image &Parsed) {
  pe::CertificateTable Table = pe::ReadCertificateTable(File, Parsed);
  for (const pe::Certificate &Entry : Table.Certificates) {
    if (Entry.PkcsSignedData()) {
      return true;
    }
  }
  return false;
}

std::vector<uint8_t> SlotBytes(const PackInput &Input, const pe::Image &Parsed, uint64_t SlotLength,
                               std::vector<std::string> &Notes) {
  std::vector<uint8_t> Bytes = Input.Bytes;
  if (!CarriesSignature(Bytes, Parsed)) {
    return Bytes;
  }
  if (!SignatureHolds(Bytes, Parsed)) {
    Notes.push_back(Input.Name + ": its signature does not match the image (was it changed "
                                 "after signing?); firmware that checks signatures refuses it");
  }
  if (SlotLength == Bytes.size()) {
    return Bytes;
  }
  std::optional<std::string> Refusal = pe::GrowCertificateTable(Bytes, SlotLength);
  if (Refusal) {
    Notes.push_back(Input.Name + ": the ROM slot's padding breaks its signature, since " +
                    *Refusal + "; firmware that checks option ROM signatures refuses it");
    return Input.Bytes;
  }
  return Bytes;
}

std::vector<std::string> SigningAdvice(const std::vector<PackInput> &Inputs,
                                       const std::vector<pe::Image> &Images) {
  std::string Signed;
  std::string Unsigned;
  for (size_t Index = 0; Index < Inputs.size(); Index++) {
    std::string &List = CarriesSignature(Inputs[Index].Bytes, Images[Index]) ? Signed : Unsigned;
    List += (List.empty() ? "" : ", ") + Inputs[Index].Name;
  }
  if (Signed.empty() || Unsigned.empty()) {
    return {};
  }
  return {"the ROM mixes signed images (" + Signed + ") with unsigned ones (" + Unsigned +
          "): with Secure Boot on, firmware that checks option ROM signatures refuses the "
          "unsigned ones"};
}

std::string CheckPackedSignatures(std::span<const uint8_t> Rom,
                                  const std::vector<PackInput> &Inputs,
                                  const std::vector<pe::Image> &Images) {
  RomListing Listing = Read(Rom);
  for (size_t Index = 0; Index < Inputs.size(); Index++) {
    if (!CarriesSignature(Inputs[Index].Bytes, Images[Index]) ||
        !SignatureHolds(Inputs[Index].Bytes, Images[Index])) {
      continue;
    }
    const RomImage *Packed = Index < Listing.Images.size() ? &Listing.Images[Index] : nullptr;
    if (Packed == nullptr || !Packed->Pe || !SignatureHolds(Slot(Rom, *Packed), *Packed->Pe)) {
      return Inputs[Index].Name + ": its signature does not hold in its ROM slot";
    }
  }
  return {};
}

void CheckSlotSignatures(std::span<const uint8_t> Rom, RomListing &Listing, const x509_st *Trusted,
                         const std::string &TrustedName) {
  for (RomImage &Image : Listing.Images) {
    if (Image.Pe) {
      CheckOne(Rom, Image, Trusted, TrustedName);
    }
  }
}

} // namespace rom
