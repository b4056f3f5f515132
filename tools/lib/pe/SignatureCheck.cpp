// SPDX-License-Identifier: BSD-2-Clause
// Authenticode signatures are PKCS #7 signed data whose content is an SpcIndirectDataContent:
//   SEQUENCE { data SEQUENCE { ... }, messageDigest SEQUENCE { SEQUENCE { algorithm OID, ... },
//              digest OCTET STRING } }
// The signature covers that content's value (its bytes after the outer tag and length), and the
// digest inside it is the image's Authenticode hash.
#include "pe/Authenticode.h"

#include "bytes/View.h"
#include "cli/Files.h"
#include "pe/CertificateTable.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>

namespace pe {
namespace {

// Checks the signatures embedded in a PE image against the image's bytes and, when one is given,
// against a certificate. CheckSignatures walks the certificate table and passes PKCS #7 entries to
// CheckOne, which decodes one, recomputes the digest it carries and turns to the signer only if
// the two agree. The spans taken from a signature point into the decoded PKCS7 object, which must
// outlive them. OpenSSL keeps its errors in a queue per thread, so the code empties it after
// failures, lest a stale reason be reported for a later one.
constexpr const char *kSpcIndirectDataOid = "1.3.6.1.4.1.311.2.1.4";
constexpr uint8_t kTagSequence = 0x30;
constexpr uint8_t kTagOid = 0x06;
constexpr uint8_t kTagOctetString = 0x04;

// Makes an OpenSSL free function part of the deleter's type, so the pointers below need no deleter
// passed at construction and release their object on early returns too.
template <typename T, void (*Free)(T *)>
struct Freer {
  void operator()(T *Object) const { Free(Object); }
};
using Pkcs7 = std::unique_ptr<PKCS7, Freer<PKCS7, PKCS7_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Store = std::unique_ptr<X509_STORE, Freer<X509_STORE, X509_STORE_free>>;
using Object = std::unique_ptr<ASN1_OBJECT, Freer<ASN1_OBJECT, ASN1_OBJECT_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;

// The first reason on OpenSSL's error queue, which is emptied.
std::string OpenSslReason() {
  std::string Reason;
  const char *Data = nullptr;
  int Flags = 0;
  // Takes the oldest entry, which is usually closest to the cause. Data still belongs to the
  // queue, so it has to be copied into Reason before the queue is cleared.
  unsigned long Code = ERR_get_error_all(nullptr, nullptr, nullptr, &Data, &Flags);
  if (Code != 0) {
    const char *Text = ERR_reason_error_string(Code);
    Reason = Text != nullptr ? Text : "unknown OpenSSL error";
    if ((Flags & ERR_TXT_STRING) != 0 && Data != nullptr && *Data != '\0') {
      Reason += std::string(" (") + Data + ")";
    }
  }
  ERR_clear_error();
  return Reason.empty() ? "no reason given" : Reason;
}

// One DER element: its tag, its value, and what follows it.
struct Tlv {
  uint8_t Tag = 0;
  std::span<const uint8_t> Value;
  std::span<const uint8_t> Rest;
};

// Reads the element at the front of Bytes without copying. Tags of more than one byte, indefinite
// lengths and lengths of more than four octets are refused, as is an element longer than the
// input.
std::optional<Tlv> ReadTlv(std::span<const uint8_t> Bytes) {
  if (Bytes.size() < 2 || (Bytes[0] & 0x1F) == 0x1F) {
    return std::nullopt;
  }
  uint64_t Length = Bytes[1];
  size_t Header = 2;
  // With the high bit set, the low seven bits count the length octets that follow: 30 82 01 0A has
  // two, giving a length of 0x10A (266) after a header of four bytes.
  if ((Length & 0x80) != 0) {
    size_t Octets = Length & 0x7F;
    if (Octets == 0 || Octets > 4 || Bytes.size() < 2 + Octets) {
      return std::nullopt;
    }
    Length = 0;
    for (size_t Index = 0; Index < Octets; Index++) {
      Length = Length << 8 | Bytes[2 + Index];
    }
    Header += Octets;
  }
  // Header is at most Bytes.size() here, so the subtraction cannot wrap. The slice below is
  // dereferenced untested and relies on this check.
  if (Length > Bytes.size() - Header) {
    return std::nullopt;
  }
  bytes::View Element(Bytes);
  return Tlv{Bytes[0], Element.Sub(Header, Length)->Bytes(), Element.From(Header + Length).Bytes()};
}

// Treats a wrong tag like a malformed element, which lets ReadIndirectData chain its reads and
// test once at the end.
std::optional<Tlv> ReadTlv(std::span<const uint8_t> Bytes, uint8_t Tag) {
  std::optional<Tlv> Element = ReadTlv(Bytes);
  return Element && Element->Tag == Tag ? Element : std::nullopt;
}

struct SignedDigest {
  // Belongs to OpenSSL and is not freed here.
  const EVP_MD *Algorithm = nullptr;
  std::span<const uint8_t> Digest;
  std::span<const uint8_t> Content; // the value the PKCS #7 signature covers
};

// The digest that an SpcIndirectDataContent (its whole DER encoding) carries.
std::optional<SignedDigest> ReadIndirectData(std::span<const uint8_t> Der, std::string &Problem) {
  std::optional<Tlv> Outer = ReadTlv(Der, kTagSequence);
  std::optional<Tlv> Data = Outer ? ReadTlv(Outer->Value, kTagSequence) : std::nullopt;
  // Steps over the data element without looking inside; the message digest is its next sibling.
  std::optional<Tlv> DigestInfo = Data ? ReadTlv(Data->Rest, kTagSequence) : std::nullopt;
  std::optional<Tlv> Algorithm =
      DigestInfo ? ReadTlv(DigestInfo->Value, kTagSequence) : std::nullopt;
  std::optional<Tlv> Oid = Algorithm ? ReadTlv(Algorithm->Value, kTagOid) : std::nullopt;
  std::optional<Tlv> Digest = Algorithm ? ReadTlv(Algorithm->Rest, kTagOctetString) : std::nullopt;
  // A failed read leaves the later ones empty as well, so these two tests cover the whole chain.
  if (!Oid || !Digest) {
    Problem = "the signed content is not Authenticode's indirect data";
    return std::nullopt;
  }
  // The decoder wants the OID with its tag and length, hence the start of the algorithm's value
  // less what follows the OID. For SHA-256 with a NULL parameter that is 13 - 2 = 11 bytes.
  const unsigned char *OidDer = Algorithm->Value.data();
  Object Name(d2i_ASN1_OBJECT(nullptr, &OidDer,
                              static_cast<long>(Algorithm->Value.size() - Oid->Rest.size())));
  const EVP_MD *Md = Name ? EVP_get_digestbyobj(Name.get()) : nullptr;
  if (Md == nullptr) {
    ERR_clear_error();
    Problem = "the signature's digest algorithm is unknown";
    return std::nullopt;
  }
  return SignedDigest{Md, Digest->Value, Outer->Value};
}

// Hashes the ranges in the order given, as if they were one run of bytes; a failure at any step
// gives an empty vector.
std::vector<uint8_t> AuthenticodeHash(std::span<const uint8_t> File,
                                      const std::vector<ByteRange> &Ranges, const EVP_MD *Md) {
  DigestContext Context(EVP_MD_CTX_new());
  std::vector<uint8_t> Hash(EVP_MAX_MD_SIZE);
  unsigned int Length = 0;
  bool Ok = Context && EVP_DigestInit_ex(Context.get(), Md, nullptr) == 1;
  for (const ByteRange &Range : Ranges) {
    // A range that the file does not hold in full fails the hash instead of quietly shortening it.
    std::span<const uint8_t> Part = bytes::Within(File, Range.Offset, Range.Length);
    Ok = Ok && Part.size() == Range.Length &&
         EVP_DigestUpdate(Context.get(), Part.data(), Part.size()) == 1;
  }
  Ok = Ok && EVP_DigestFinal_ex(Context.get(), Hash.data(), &Length) == 1;
  Hash.resize(Ok ? Length : 0);
  ERR_clear_error();
  return Hash;
}

// A store that trusts Trusted as an anchor whether or not it is self-signed, for any purpose
// and at any time, as firmware treats a certificate in db.
Store TrustStore(const x509_st *Trusted) {
  Store Anchors(X509_STORE_new());
  // The store takes its own reference to the certificate, so the cast hands over no ownership and
  // the caller still frees Trusted.
  if (!Anchors || X509_STORE_add_cert(Anchors.get(), const_cast<X509 *>(Trusted)) != 1 ||
      X509_STORE_set_purpose(Anchors.get(), X509_PURPOSE_ANY) != 1 ||
      X509_STORE_set_flags(Anchors.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME) !=
          1) {
    return nullptr;
  }
  return Anchors;
}

std::string SubjectOf(const X509 *Certificate) {
  Bio Text(BIO_new(BIO_s_mem()));
  // Without the ESC_MSB flag, letters outside ASCII are printed as they are rather than as
  // backslash escapes.
  if (!Text || X509_NAME_print_ex(Text.get(), X509_get_subject_name(Certificate), 0,
                                  XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
    ERR_clear_error();
    return "unnamed";
  }
  char *Data = nullptr;
  long Length = BIO_get_mem_data(Text.get(), &Data);
  // Data points into the BIO's own buffer, so the text is copied before Text is destroyed.
  return Length > 0 ? std::string(Data, static_cast<size_t>(Length)) : "unnamed";
}

// When the signer's chain cannot reach Trusted (the usual reason a signature does not verify
// with a given certificate), that in plain words; OpenSSL says "self-signed certificate" or
// "unable to get local issuer certificate", which reads as a fault of the signer.
std::optional<std::string> UnrelatedSigner(PKCS7 *Signature, X509_STORE *Anchors) {
  // The returned stack is the caller's to free, but the certificates in it stay the signature's;
  // that is why only the stack is freed at the end.
  STACK_OF(X509) *Signers = PKCS7_get0_signers(Signature, nullptr, 0);
  X509 *Signer =
      Signers != nullptr && sk_X509_num(Signers) > 0 ? sk_X509_value(Signers, 0) : nullptr;
  std::unique_ptr<X509_STORE_CTX, Freer<X509_STORE_CTX, X509_STORE_CTX_free>> Chain(
      X509_STORE_CTX_new());
  int Error = X509_V_OK;
  // Repeats the chain check on its own to get a numeric error, offering the signature's own
  // certificates as intermediates. Without a signer, or when the chain holds, Error stays
  // X509_V_OK and the caller keeps OpenSSL's words.
  if (Signer != nullptr && Chain &&
      X509_STORE_CTX_init(Chain.get(), Anchors, Signer, Signature->d.sign->cert) == 1 &&
      X509_verify_cert(Chain.get()) != 1) {
    Error = X509_STORE_CTX_get_error(Chain.get());
  }
  std::optional<std::string> Words;
  if (Error == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT ||
      Error == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
      Error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY ||
      Error == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT) {
    // Signer cannot be null here, since Error changes only in the branch that tested it.
    Words = "not signed by the given certificate (the signer is " + SubjectOf(Signer) + ")";
  }
  sk_X509_free(Signers);
  ERR_clear_error();
  return Words;
}

bool VerifySigner(PKCS7 *Signature, std::span<const uint8_t> Content, const x509_st *Trusted,
                  std::string &Problem) {
  Store Anchors = TrustStore(Trusted);
  // The BIO reads Content in place, so Content must stay alive until the check is done.
  Bio Data(BIO_new_mem_buf(Content.data(), static_cast<int>(Content.size())));
  // The content is supplied separately because the signature covers the value without its outer
  // tag and length. PKCS7_BINARY keeps OpenSSL from treating it as text and converting line ends.
  if (Anchors && Data &&
      PKCS7_verify(Signature, nullptr, Anchors.get(), Data.get(), nullptr, PKCS7_BINARY) == 1) {
    return true;
  }
  // Must run before UnrelatedSigner, which empties the error queue; its plainer wording then
  // replaces this one if it has any.
  Problem = OpenSslReason();
  if (Anchors) {
    Problem = UnrelatedSigner(Signature, Anchors.get()).value_or(Problem);
  }
  return false;
}

// Both false is what CheckOne returns for a signature it cannot read. Verified is set only once
// HashMatches is true.
struct OneSignature {
  bool HashMatches = false;
  bool Verified = false;
};

OneSignature CheckOne(std::span<const uint8_t> Data, std::span<const uint8_t> File,
                      const std::vector<ByteRange> &Ranges, const x509_st *Trusted,
                      std::string &Problem) {
  const unsigned char *Der = Data.data();
  Pkcs7 Signature(d2i_PKCS7(nullptr, &Der, static_cast<long>(Data.size())));
  // The order matters: d is a union, and its sign member may be followed only after the type is
  // known to be signed data.
  if (!Signature || PKCS7_type_is_signed(Signature.get()) == 0 ||
      Signature->d.sign->contents == nullptr || Signature->d.sign->contents->type == nullptr) {
    Problem = "a signature is not PKCS #7 signed data: " + OpenSslReason();
    return {};
  }
  PKCS7 *Contents = Signature->d.sign->contents;
  char Type[64] = {};
  // The last argument asks for the dotted number, so the comparison does not depend on whether
  // OpenSSL has a name for the OID.
  OBJ_obj2txt(Type, sizeof(Type), Contents->type, 1);
  // Also a union member; it is dereferenced only after the OID has matched, which the order of the
  // tests below ensures.
  ASN1_TYPE *Other = Contents->d.other;
  if (std::string(Type) != kSpcIndirectDataOid || Other == nullptr ||
      Other->type != V_ASN1_SEQUENCE) {
    Problem = "a signature signs something other than Authenticode's indirect data";
    return {};
  }
  // For a SEQUENCE, OpenSSL keeps the complete encoding, tag and length included, which is the
  // form ReadIndirectData expects.
  std::span<const uint8_t> Indirect(ASN1_STRING_get0_data(Other->value.sequence),
                                    static_cast<size_t>(ASN1_STRING_length(Other->value.sequence)));
  std::optional<SignedDigest> Signed = ReadIndirectData(Indirect, Problem);
  if (!Signed) {
    return {};
  }
  std::vector<uint8_t> Hash = AuthenticodeHash(File, Ranges, Signed->Algorithm);
  OneSignature Result;
  Result.HashMatches = std::ranges::equal(Hash, Signed->Digest);
  // A mismatch ends the check here, so a good signature over other bytes does not count as
  // verified.
  if (!Result.HashMatches) {
    Problem = "the hash it signs is not the hash of these bytes";
    return Result;
  }
  // Without a certificate, Verified stays false and Problem stays empty: the hash was checked, the
  // signer was not.
  Result.Verified =
      Trusted != nullptr && VerifySigner(Signature.get(), Signed->Content, Trusted, Problem);
  return Result;
}

} // namespace

void X509Deleter::operator()(x509_st *Certificate) const {
  X509_free(Certificate);
}

TrustedCertificate LoadCertificate(const std::string &Path, std::string &Error) {
  result::Result<std::vector<uint8_t>> Bytes = cli::ReadInput(Path);
  if (!Bytes) {
    Error = Bytes.Reason();
    return nullptr;
  }
  Bio Text(BIO_new_mem_buf(Bytes->data(), static_cast<int>(Bytes->size())));
  // Tries PEM first and then DER on the same bytes. A DER file leaves PEM errors on the queue, so
  // it is cleared once both attempts are over.
  TrustedCertificate Certificate(Text ? PEM_read_bio_X509(Text.get(), nullptr, nullptr, nullptr)
                                      : nullptr);
  if (!Certificate) {
    const unsigned char *Der = Bytes->data();
    Certificate.reset(d2i_X509(nullptr, &Der, static_cast<long>(Bytes->size())));
  }
  ERR_clear_error();
  if (!Certificate) {
    Error = Path + ": not an X.509 certificate in PEM or DER";
  }
  return Certificate;
}

SignatureCheck CheckSignatures(std::span<const uint8_t> File, const Image &Parsed,
                               const x509_st *Trusted) {
  SignatureCheck Check;
  CertificateTable Table = ReadCertificateTable(File, Parsed);
  if (!Table.Error.empty()) {
    Check.Problem = Table.Error;
    return Check;
  }
  // When no ranges come back, signatures are still counted below, but they count as not matching.
  std::vector<ByteRange> Ranges = AuthenticodeRanges(File, Parsed, Check.Problem);
  // Starts true because the loop combines results with AND; the last step turns it false again if
  // no signature was found.
  Check.HashMatches = true;
  for (const Certificate &Entry : Table.Certificates) {
    if (!Entry.PkcsSignedData()) {
      continue;
    }
    Check.Signatures++;
    std::string Problem;
    OneSignature One = Ranges.empty()
                           ? OneSignature{}
                           : CheckOne(bytes::Within(File, Entry.Offset + kCertificateHeaderSize,
                                                    Entry.Length - kCertificateHeaderSize),
                                      File, Ranges, Trusted, Problem);
    // All signatures must match the image's hash, but one that leads to Trusted is enough for
    // Verified.
    Check.HashMatches = Check.HashMatches && One.HashMatches;
    Check.Verified = Check.Verified || One.Verified;
    // Keeps the first problem met. If the first of two signatures has another signer and the
    // second verifies, Verified is true and Problem still describes the first, so a non-empty
    // Problem alone does not mean failure.
    if (Check.Problem.empty()) {
      Check.Problem = Problem;
    }
  }
  Check.HashMatches = Check.HashMatches && Check.Signatures != 0;
  return Check;
}

} // namespace pe
