// SPDX-License-Identifier: BSD-2-Clause
// Signed images in ROM slots, on fixtures whose certificate tables hold no real signature: the
// ranges of the Authenticode hash, the certificate table and its growth over a slot's padding,
// and what pack and list make of signed images; and on fixtures that sbsign signed with keys of
// the test's own, what list --cert says of each signer. Signatures checked by sbverify are the
// signed-rom-slots test's.
#include "PeFixture.h"
#include "ScratchDirectory.h"
#include "ToolRun.h"
#include "bytes/LittleEndianFields.h"
#include "igd-rom/IgdRom.h"
#include "pe/Authenticode.h"
#include "pe/CertificateTable.h"
#include "rom/OptionRom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace {

using Bytes = std::vector<uint8_t>;

// Offsets in fixtures::MakePe's headers.
constexpr uint64_t kOptional = 0x58;
// The optional header's checksum field, at 0x98. Signing tools may rewrite it, so the Authenticode
// hash skips its four bytes.
constexpr uint64_t kChecksum = kOptional + 64;
// Data directory 4, at 0xE8: four bytes of offset, then four of size. Unlike the other
// directories, it holds a file offset and not an address in the loaded image.
constexpr uint64_t kSecurityEntry = kOptional + 112 + 4 * 8;
// The size of MakePe's headers, and so also the offset of the first code byte.
constexpr uint64_t kHeaders = 0x200;

using bytes::Get;
using bytes::Put;

// Appends a certificate table of PKCS signed-data entries holding Payloads (no signature a
// verifier accepts) and points the security directory at it.
Bytes WithCertificates(Bytes File, const std::vector<Bytes> &Payloads) {
  // The table starts where the file ends. It has to begin on an 8-byte boundary, which MakePe's
  // output meets because its length is a multiple of 0x200.
  uint64_t Table = File.size();
  for (const Bytes &Payload : Payloads) {
    uint64_t Entry = File.size();
    File.resize(Entry + 8);
    // The length counts the 8-byte header and the payload but not the padding: 5 payload bytes
    // give 13, and the next entry begins 16 bytes on.
    Put<uint32_t>(File, Entry, static_cast<uint32_t>(8 + Payload.size()));
    Put<uint16_t>(File, Entry + 4, pe::kCertificateRevision2);
    Put<uint16_t>(File, Entry + 6, pe::kCertificateTypePkcsSignedData);
    File.insert(File.end(), Payload.begin(), Payload.end());
    // Pads with zeros to the next multiple of 8, so that both the next entry and the table's end
    // are aligned.
    File.resize((File.size() + 7) / 8 * 8, 0);
  }
  Put<uint32_t>(File, kSecurityEntry, static_cast<uint32_t>(Table));
  Put<uint32_t>(File, kSecurityEntry + 4, static_cast<uint32_t>(File.size() - Table));
  return File;
}

pe::Image Parsed(const Bytes &File) {
  pe::ParseResult Result = pe::Parse(File);
  EXPECT_TRUE(Result) << Result.Reason();
  return Result ? *Result : pe::Image{};
}

// The bytes the Authenticode hash takes in, in order.
Bytes HashedBytes(const Bytes &File) {
  std::string Error;
  Bytes Hashed;
  for (const pe::ByteRange &Range : pe::AuthenticodeRanges(File, Parsed(File), Error)) {
    Hashed.insert(Hashed.end(), File.begin() + static_cast<std::ptrdiff_t>(Range.Offset),
                  File.begin() + static_cast<std::ptrdiff_t>(Range.Offset + Range.Length));
  }
  EXPECT_EQ(Error, "");
  return Hashed;
}

TEST(Authenticode, RangesLeaveOutTheChecksumTheSecurityEntryAndTheTable) {
  // The image is 0x400 bytes long: headers, then 0x100 code bytes padded to a section of 0x200.
  Bytes File = fixtures::MakePe({.CodeSize = 0x100});
  File.resize(File.size() + 0x10, 0xEE); // data after the last section, which is hashed
  File = WithCertificates(File, {Bytes(20, 0x30)});
  std::string Error;
  std::vector<pe::ByteRange> Ranges = pe::AuthenticodeRanges(File, Parsed(File), Error);
  std::vector<std::pair<uint64_t, uint64_t>> Pairs;
  for (const pe::ByteRange &Range : Ranges) {
    Pairs.push_back({Range.Offset, Range.Length});
  }
  // In numbers: 0 to 0x98, 0x9C to 0xE8, 0xF0 to 0x200, the section from 0x200 to 0x400 with its
  // padding, and the 0x10 extra bytes up to 0x410, where the table begins.
  std::vector<std::pair<uint64_t, uint64_t>> Expected = {
      {0, kChecksum},
      {kChecksum + 4, kSecurityEntry - kChecksum - 4},
      {kSecurityEntry + 8, kHeaders - kSecurityEntry - 8},
      {kHeaders, 0x200},
      {kHeaders + 0x200, 0x10}};
  EXPECT_EQ(Pairs, Expected);

  // A changed checksum or table changes nothing hashed; a changed code byte does.
  Bytes Hashed = HashedBytes(File);
  Bytes Changed = File;
  // The first flip hits the checksum and the second the table's last byte. XOR with 0xFF changes a
  // byte whatever it held, so neither flip can be without effect on the file.
  Changed[kChecksum] ^= 0xFF;
  Changed.back() ^= 0xFF;
  EXPECT_EQ(HashedBytes(Changed), Hashed);
  // The earlier flips stay in place, so the first code byte alone accounts for the different hash
  // input.
  Changed[kHeaders] ^= 0xFF;
  EXPECT_NE(HashedBytes(Changed), Hashed);
}

TEST(CertificateTable, ReadsEachEntryAndRefusesOnesThatDoNotFit) {
  // The entries take 13 and 24 bytes; the first is padded to 16, which makes the table 40 bytes
  // long.
  const Bytes Signed = WithCertificates(fixtures::MakePe({}), {Bytes(5, 1), Bytes(16, 2)});
  const uint64_t Table = Get<uint32_t>(Signed, kSecurityEntry);
  pe::CertificateTable Good = pe::ReadCertificateTable(Signed, Parsed(Signed));
  ASSERT_EQ(Good.Error, "");
  ASSERT_EQ(Good.Certificates.size(), 2u);
  EXPECT_EQ(Good.Certificates[0].Offset, Table);
  EXPECT_EQ(Good.Certificates[0].Length, 13u);
  EXPECT_EQ(Good.Certificates[1].Offset, Table + 16); // on the next 8-byte boundary
  EXPECT_TRUE(Good.Certificates[1].PkcsSignedData());

  struct Case {
    const char *Name;
    std::function<void(Bytes &)> Damage;
    const char *Error;
  };
  // Each lambda breaks one field of a fresh copy. A length of 4 is below the 8-byte header, 0x100
  // exceeds the 24 bytes left for the second entry, and a table of 20 bytes holds the first entry
  // and then only half a header.
  const Case Cases[] = {
      {"table past the end", [&](Bytes &F) { Put<uint32_t>(F, kSecurityEntry + 4, 0x1000); },
       "runs past the end of the file"},
      {"entry shorter than its header", [&](Bytes &F) { Put<uint32_t>(F, Table, 4); },
       "length does not fit"},
      {"entry longer than the table", [&](Bytes &F) { Put<uint32_t>(F, Table + 16, 0x100); },
       "length does not fit"},
      {"table ends inside a header",
       [&](Bytes &F) { Put<uint32_t>(F, kSecurityEntry + 4, 16 + 4); }, "inside an entry's header"},
  };
  for (const Case &C : Cases) {
    Bytes File = Signed;
    C.Damage(File);
    // This Table hides the outer one inside the loop; the lambdas still refer to the outer offset.
    pe::CertificateTable Table = pe::ReadCertificateTable(File, Parsed(File));
    EXPECT_NE(Table.Error.find(C.Error), std::string::npos) << C.Name << ": " << Table.Error;
  }
}

TEST(CertificateTable, GrowingOverPaddingKeepsEveryHashedByte) {
  // The second entry is 0x6AD bytes long and padded to 0x6B0, so the table has 0x6C0 bytes and the
  // file 0xAC0.
  Bytes File = WithCertificates(fixtures::MakePe({}), {Bytes(5, 1), Bytes(0x6A5, 2)});
  const uint64_t Size = File.size();
  const pe::CertificateTable Before = pe::ReadCertificateTable(File, Parsed(File));
  // Taken beforehand, because GrowCertificateTable changes File in place.
  const Bytes Hashed = HashedBytes(File);

  // No error text means success. The added 0x118 is a multiple of 8, which keeps the table's end
  // aligned.
  ASSERT_EQ(pe::GrowCertificateTable(File, Size + 0x118), std::nullopt);
  ASSERT_EQ(File.size(), Size + 0x118);
  EXPECT_EQ(HashedBytes(File), Hashed);
  pe::CertificateTable After = pe::ReadCertificateTable(File, Parsed(File));
  ASSERT_EQ(After.Error, "");
  // The new size is stored in the security entry, which the hash leaves out along with the table;
  // that is why both can change under a signature.
  EXPECT_EQ(After.Size, Before.Size + 0x118);
  ASSERT_EQ(After.Certificates.size(), 2u);
  EXPECT_EQ(After.Certificates[0].Length, Before.Certificates[0].Length);
  // The last entry takes in its old padding as well as the new bytes: from 0x410 it now runs 0x7C8
  // bytes, to 0xBD8. The entry before it keeps its length.
  EXPECT_EQ(After.Certificates[1].Offset + After.Certificates[1].Length, File.size());
  EXPECT_TRUE(std::all_of(File.begin() + static_cast<std::ptrdiff_t>(Size), File.end(),
                          [](uint8_t Byte) { return Byte == 0; }));
}

TEST(CertificateTable, GrowingRefusesWhatItCannotKeepValid) {
  Bytes Signed = WithCertificates(fixtures::MakePe({}), {Bytes(8, 1)});
  Bytes Trailing = Signed;
  // One byte behind the table is enough: growing the table would then have to swallow a byte that
  // the hash covers.
  Trailing.push_back(0);
  struct Case {
    const char *Name;
    Bytes File;
    uint64_t End;
    const char *Error;
  } Cases[] = {
      {"unsigned", fixtures::MakePe({}), 0x1000, "no certificate table"},
      {"data after the table", Trailing, 0x1000, "does not end the file"},
      {"shorter", Signed, Signed.size() - 8, "cannot grow"},
      {"not PE", Bytes(64, 0), 0x1000, "not a PE32+ image"},
  };
  // The loop variable is a mutable reference because the call may edit the file. The comparison
  // with Before holds a refusal to leaving every byte as it was.
  for (Case &C : Cases) {
    Bytes Before = C.File;
    std::optional<std::string> Error = pe::GrowCertificateTable(C.File, C.End);
    // Stops the test when no error comes back, as the next line dereferences it.
    ASSERT_TRUE(Error) << C.Name;
    EXPECT_NE(Error->find(C.Error), std::string::npos) << C.Name << ": " << *Error;
    EXPECT_EQ(C.File, Before) << C.Name;
  }
}

// Whatever the table holds, checking it ends in a verdict: never a crash or a read outside it.
TEST(Authenticode, SignatureDataThatIsNoSignatureIsReportedAsSuch) {
  const Bytes Payloads[] = {Bytes{}, Bytes(40, 0), Bytes{0x30, 0x82, 0xFF, 0xFF, 0x00},
                            Bytes{0x30, 0x03, 0x06, 0x01, 0x00}};
  for (const Bytes &Payload : Payloads) {
    Bytes File = WithCertificates(fixtures::MakePe({}), {Payload});
    pe::SignatureCheck Check = pe::CheckSignatures(File, Parsed(File), nullptr);
    // The entry still counts as a signature although its content cannot be read, which sets a
    // broken signature apart from the unsigned image below, where the count is 0.
    EXPECT_EQ(Check.Signatures, 1u);
    EXPECT_FALSE(Check.HashMatches);
    EXPECT_FALSE(Check.Verified);
    EXPECT_NE(Check.Problem.find("not PKCS #7 signed data"), std::string::npos) << Check.Problem;
  }
  Bytes Unsigned = fixtures::MakePe({});
  EXPECT_EQ(pe::CheckSignatures(Unsigned, Parsed(Unsigned), nullptr).Signatures, 0u);
}

class SignedRomTest : public ScratchDirectoryTest {
protected:
  struct Outcome {
    int Status;
    std::string Out;
    std::string Err;
  };
  static Outcome IgdRom(const std::vector<std::string> &Args) {
    std::ostringstream Out;
    std::ostringstream Err;
    int Status = igdrom::RunIgdRom(Args, Out, Err);
    return {Status, Out.str(), Err.str()};
  }
};

TEST_F(SignedRomTest, PackGrowsTheTableToTheSlotsEndAndWarnsOfAMix) {
  // Different seeds give the two images different code. The signed file is 0xAB0 bytes long, 0x6B0
  // of them its table.
  Bytes Signed = WithCertificates(fixtures::MakePe({.Seed = 1}), {Bytes(0x6A5, 2)});
  Bytes Unsigned = fixtures::MakePe({.Seed = 2});
  Outcome Packed = IgdRom({"pack", "--device", "3e92", "-o", Path("mixed.rom"),
                           Write("signed.efi", Signed), Write("unsigned.efi", Unsigned)});
  // Mixing signed and unsigned images only draws a warning: pack still exits with 0 and writes the
  // ROM.
  ASSERT_EQ(Packed.Status, 0) << Packed.Err;
  EXPECT_NE(Packed.Err.find("mixes signed images (" + Path("signed.efi") +
                            ") with unsigned ones (" + Path("unsigned.efi") + ")"),
            std::string::npos)
      << Packed.Err;
  // The fixture's signature is no signature, so there is nothing to keep valid, and pack says so.
  EXPECT_NE(Packed.Err.find("its signature does not match the image"), std::string::npos);

  Bytes Rom = Read("mixed.rom");
  rom::RomListing Listing = rom::Read(Rom);
  // Guards the indexing below, which needs a first image.
  ASSERT_EQ(Listing.Images.size(), 2u);
  const rom::RomImage &First = Listing.Images[0];
  // Cuts the slot out from the PE header's start to the image's end, so that it reads as a file of
  // its own. The table's offset counts from the start of the PE image and would point elsewhere
  // within the whole ROM.
  Bytes Slot(Rom.begin() + static_cast<std::ptrdiff_t>(First.PeOffset),
             Rom.begin() + static_cast<std::ptrdiff_t>(First.Offset + First.Length()));
  pe::CertificateTable Table = pe::ReadCertificateTable(Slot, Parsed(Slot));
  // The table reaches the slot's end, so no padding is left outside it to be hashed, and the hash
  // input equals that of the file before packing.
  EXPECT_EQ(Table.Offset + Table.Size, Slot.size());
  EXPECT_EQ(HashedBytes(Slot), HashedBytes(Signed));

  Outcome Listed = IgdRom({"list", Path("mixed.rom")});
  EXPECT_NE(Listed.Out.find("pe=sound signed=yes(broken-in-slot) last=no"), std::string::npos)
      << Listed.Out;
  EXPECT_NE(Listed.Out.find("pe=sound signed=no last=yes"), std::string::npos);
  EXPECT_NE(Listed.Out.find("firmware that checks option ROM signatures refuses it"),
            std::string::npos);
  // list exits with 1 for the ROM that pack wrote with status 0, since it reports a problem in it.
  EXPECT_EQ(Listed.Status, 1);
}

// Bytes after the certificate table would be hashed, and so would the padding after them: the
// signature cannot be kept, and pack says so rather than pretend.
TEST_F(SignedRomTest, PackWarnsWhenTheTableDoesNotEndTheFile) {
  Bytes Signed = WithCertificates(fixtures::MakePe({}), {Bytes(0x6A5, 2)});
  Signed.push_back(0);
  Outcome Packed = IgdRom(
      {"pack", "--device", "3e92", "-o", Path("trailing.rom"), Write("trailing.efi", Signed)});
  // The file is packed all the same; the broken signature shows up only as a warning.
  ASSERT_EQ(Packed.Status, 0) << Packed.Err;
  EXPECT_NE(Packed.Err.find("the ROM slot's padding breaks its signature, since the "
                            "certificate table does not end the file"),
            std::string::npos)
      << Packed.Err;
}

TEST_F(SignedRomTest, AllUnsignedNeedsNoWarningAndTheCertificateMustBeOne) {
  Outcome Packed = IgdRom({"pack", "--device", "3e92", "-o", Path("plain.rom"),
                           Write("a.efi", fixtures::MakePe({.Seed = 1})),
                           Write("b.efi", fixtures::MakePe({.Seed = 2}))});
  // Stops here on failure because the cases below list plain.rom.
  ASSERT_EQ(Packed.Status, 0);
  EXPECT_EQ(Packed.Err, "");
  // Status 1 stands for a certificate file that cannot be used, 2 for a wrong command line.
  // none.pem is never written, while junk.pem is created as this table is built, so it exists by
  // the time the commands run.
  struct Case {
    std::vector<std::string> Args;
    int Status;
    const char *Message;
  } Cases[] = {
      {{"list", "--cert", Path("none.pem"), Path("plain.rom")}, 1, "cannot open"},
      {{"list", "--cert", Write("junk.pem", Bytes(30, 'x')), Path("plain.rom")},
       1,
       "not an X.509 certificate"},
      {{"list", "--cert"}, 2, "--cert needs a value"},
      {{"pack", "--cert", Path("junk.pem"), "--device", "1", "-o", Path("x.rom"), Path("a.efi")},
       2,
       "pack: unknown option --cert"},
  };
  for (const Case &C : Cases) {
    Outcome Result = IgdRom(C.Args);
    EXPECT_EQ(Result.Status, C.Status) << C.Message;
    EXPECT_NE(Result.Err.find(C.Message), std::string::npos) << Result.Err;
  }
}

// Real signatures, made by sbsign with two keys of the test's own: list --cert judges each slot
// by its signer, and one signed by another key is said to be so, not blamed on that key.
TEST_F(SignedRomTest, CertificateJudgesEachSlotByItsSigner) {
  const std::string Sbsign = SBSIGN;
  const std::string OpenSsl = OPENSSL;
  // CMake stores a value ending in NOTFOUND when it does not find a program. The test is then
  // skipped instead of failing.
  if (Sbsign.ends_with("NOTFOUND") || OpenSsl.ends_with("NOTFOUND")) {
    GTEST_SKIP() << "sbsign or openssl is missing (scripts/install-deps installs them)";
  }
  // Signs one fixture with the named key and returns the signed file's path. It needs the key and
  // certificate that the loop below creates, so it may be called only after that loop. File names
  // start with Key, which keeps the two signers' files apart.
  auto Signed = [&](const std::string &Key, const fixtures::PeSpec &Spec) {
    const std::string Unsigned = Write(Key + "-unsigned.efi", fixtures::MakePe(Spec));
    ToolRun Run = RunTool(Sbsign, {"--key", Path(Key + ".key"), "--cert", Path(Key + ".crt"),
                                   "--output", Path(Key + ".efi"), Unsigned});
    EXPECT_EQ(Run.ExitStatus, 0) << Run.Err;
    return Path(Key + ".efi");
  };
  // Makes a self-signed certificate per key. Its common name, such as "other key", is what list
  // later names as the signer.
  for (const char *Key : {"mine", "other"}) {
    ToolRun Made = RunTool(OpenSsl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                     "-subj", std::string("/CN=") + Key + " key", "-keyout",
                                     Path(std::string(Key) + ".key"), "-out",
                                     Path(std::string(Key) + ".crt")});
    ASSERT_EQ(Made.ExitStatus, 0) << Made.Err;
  }
  const std::string Mine = Path("mine.crt");
  // The order of the files is the order of the slots: signed with mine, signed with other,
  // unsigned.
  Outcome Packed =
      IgdRom({"pack", "--device", "3e92", "-o", Path("igd.rom"), Signed("mine", {.Seed = 1}),
              Signed("other", {.Seed = 2}), Write("plain.efi", fixtures::MakePe({.Seed = 3}))});
  ASSERT_EQ(Packed.Status, 0) << Packed.Err;
  Outcome Listed = IgdRom({"list", "--cert", Mine, Path("igd.rom")});
  // One slot that verifies is not enough for status 0; the other two each have a problem.
  EXPECT_EQ(Listed.Status, 1);
  // The expected texts run across line ends on purpose. In the first, "image 1: " follows
  // directly, which proves that no problem line was printed for the verified image; the others pin
  // the problem to its own image.
  const struct {
    const char *Image;
    std::string Lines; // the end of its line, and its problem
  } Cases[] = {
      {"signed with the given key", "signed=yes(verified) last=no\nimage 1: "},
      {"signed with another key",
       "signed=yes(not-verified) last=no\n  problem: its signature does not verify with " + Mine +
           ": not signed by the given certificate (the signer is CN=other key)\n"},
      {"unsigned", "signed=no last=yes\n  problem: not signed, so firmware whose db holds " + Mine +
                       " refuses it\n"},
  };
  for (const auto &One : Cases) {
    EXPECT_TRUE(Contains(Listed.Out, One.Lines)) << One.Image << "\n" << Listed.Out;
  }
}

} // namespace
