// SPDX-License-Identifier: BSD-2-Clause
// Finding a named file in the fw_cfg file directory.
#include "QuorvelFixture.h"

#include "ByteOrder.h"

#include <cstring>

namespace quorvel_test {
namespace {

using sim::FwCfgDevice;

constexpr UINT32 kItemBefore = 0xDEADBEEF;
constexpr UINTN kSizeBefore = 0xFEEDFACECAFEF00DULL;
constexpr UINT64 kEntryBytes = 64;

class FwCfgLookup : public QuorvelTest {
protected:
  FwCfgLookup() { BindServices(); }

  void Probe() {
    ASSERT_TRUE(M.Run([] { FwCfgProbe(); }));
  }

  // Looks Name up after a fresh probe; Item and Size start from values the lookup must not
  // leave behind on failure.
  EFI_STATUS Lookup(const char *Name) {
    Item = kItemBefore;
    Size = kSizeBefore;
    EFI_STATUS Status = EFI_SUCCESS;
    EXPECT_TRUE(M.Run([&] { Status = FwCfgLookupFile(Name, &Item, &Size); }));
    return Status;
  }

  // Bytes read from the directory item since it was last selected.
  UINT64 DirectoryBytesRead() const {
    EXPECT_EQ(M.FwCfg.SelectedKey(), FwCfgDevice::kFileDirKey);
    return M.FwCfg.Position();
  }

  static FwCfgDevice::FileEntry RawEntry(const char *Name, UINT16 Key, UINT32 Bytes) {
    FwCfgDevice::FileEntry Entry;
    Entry.Key = Key;
    Entry.Size = Bytes;
    std::memcpy(Entry.Name.data(), Name, std::min(std::strlen(Name), Entry.Name.size()));
    return Entry;
  }

  UINT32 Item = 0;
  UINTN Size = 0;
};

struct LookupCase {
  const char *Name;
  std::vector<std::string> Directory; // files in order, keys from 0x20 up
  const char *Sought;
  EFI_STATUS Status;
  UINT32 Item;
  UINTN Size;
  UINT64 BytesRead; // of the directory, count included
};

void PrintTo(const LookupCase &Row, std::ostream *Out) {
  *Out << Row.Name;
}

class FwCfgLookupTable : public FwCfgLookup, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(FwCfgLookupTable, MatchesTheWholeNameExactlyAndStopsAtTheFirstMatch) {
  const LookupCase &Case = GetParam();
  for (size_t Index = 0; Index < Case.Directory.size(); Index++) {
    M.FwCfg.AddFile(Case.Directory[Index], Pattern(100 + Index));
  }
  Probe();
  const std::string Sought = Case.Sought != nullptr ? Case.Sought : Case.Directory[0];
  EXPECT_EQ(Lookup(Sought.c_str()), Case.Status);
  EXPECT_EQ(Item, EfiError(Case.Status) ? kItemBefore : Case.Item);
  EXPECT_EQ(Size, EfiError(Case.Status) ? kSizeBefore : Case.Size);
  EXPECT_EQ(DirectoryBytesRead(), Case.BytesRead);
}

const LookupCase kLookupCases[] = {
    {"OnlyEntry", {"etc/igd-opregion"}, "etc/igd-opregion", EFI_SUCCESS, 0x20, 100, 4 + 64},
    {"ThirdEntry",
     {"a", "b", "etc/igd-opregion", "c"},
     "etc/igd-opregion",
     EFI_SUCCESS,
     0x22,
     102,
     4 + 3 * 64},
    {"FirstOfTwoWithTheName",
     {"x", "etc/igd-opregion", "etc/igd-opregion"},
     "etc/igd-opregion",
     EFI_SUCCESS,
     0x21,
     101,
     4 + 2 * 64},
    {"EntryGoesOnPastTheName",
     {"etc/igd-opregion2"},
     "etc/igd-opregion",
     EFI_NOT_FOUND,
     0,
     0,
     4 + 64},
    {"EntryIsABeginningOfTheName",
     {"etc/igd-opregio"},
     "etc/igd-opregion",
     EFI_NOT_FOUND,
     0,
     0,
     4 + 64},
    {"LetterCaseDiffers", {"etc/IGD-opregion"}, "etc/igd-opregion", EFI_NOT_FOUND, 0, 0, 4 + 64},
    {"NoEntries", {}, "etc/igd-opregion", EFI_NOT_FOUND, 0, 0, 4},
    {"NoneOfSeveral", {"a", "b", "c"}, "etc/igd-opregion", EFI_NOT_FOUND, 0, 0, 4 + 3 * 64},
    {"LongestNameTheFieldHolds", {std::string(55, 'n')}, nullptr, EFI_SUCCESS, 0x20, 100, 4 + 64},
};

INSTANTIATE_TEST_SUITE_P(Cases, FwCfgLookupTable, ::testing::ValuesIn(kLookupCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(FwCfgLookup, SwapsTheBigEndianSelectorAndSize) {
  M.FwCfg.AddDirectoryEntry(RawEntry("etc/igd-opregion", 0x0025, 0x2000));
  Probe();
  ASSERT_EQ(Lookup("etc/igd-opregion"), EFI_SUCCESS);
  EXPECT_EQ(Item, 0x25u);
  EXPECT_EQ(Size, 0x2000u);
  // The directory holds the fields big-endian: select 00 25, size 00 00 20 00.
  const std::vector<UINT8> &Directory = *M.FwCfg.Item(FwCfgDevice::kFileDirKey);
  EXPECT_EQ(std::vector<UINT8>(Directory.begin() + 4, Directory.begin() + 10),
            (std::vector<UINT8>{0x00, 0x00, 0x20, 0x00, 0x00, 0x25}));
}

TEST_F(FwCfgLookup, LargestSelectorAndSizeArriveWhole) {
  M.FwCfg.AddDirectoryEntry(RawEntry("etc/big", 0xFFFF, 0xFFFFFFFF));
  Probe();
  ASSERT_EQ(Lookup("etc/big"), EFI_SUCCESS);
  EXPECT_EQ(Item, 0xFFFFu);
  EXPECT_EQ(Size, 0xFFFFFFFFu);
}

// A name field filled to its last byte has no NUL: no sought name matches it, and the
// comparison stops at the field's end (AddressSanitizer would see a read past it).
TEST_F(FwCfgLookup, NameThatFillsTheWholeFieldNeverMatches) {
  const std::string Full(56, 'f');
  M.FwCfg.AddDirectoryEntry(RawEntry(Full.c_str(), 0x30, 8));
  M.FwCfg.AddDirectoryEntry(RawEntry((Full + "x").c_str(), 0x31, 8));
  Probe();
  EXPECT_EQ(Lookup(Full.c_str()), EFI_NOT_FOUND);
  EXPECT_EQ(Lookup((Full + "-and-more").c_str()), EFI_NOT_FOUND);
  EXPECT_EQ(Item, kItemBefore);
  EXPECT_EQ(Size, kSizeBefore);
}

TEST_F(FwCfgLookup, AbsentDeviceAnswersUnsupportedWithoutTouchingIt) {
  M.FwCfg.AddFile("etc/igd-opregion", Pattern(8));
  M.FwCfg.SetFeatures(0);
  Probe();
  M.Ports.ClearLog();
  EXPECT_EQ(Lookup("etc/igd-opregion"), EFI_UNSUPPORTED);
  EXPECT_EQ(Item, kItemBefore);
  EXPECT_EQ(Size, kSizeBefore);
  EXPECT_TRUE(M.Ports.Log().empty());
}

TEST_F(FwCfgLookup, EachLookupReadsTheDirectoryAfresh) {
  M.FwCfg.AddFile("a", Pattern(1));
  M.FwCfg.AddFile("b", Pattern(2));
  Probe();
  ASSERT_EQ(Lookup("b"), EFI_SUCCESS);
  ASSERT_EQ(Lookup("a"), EFI_SUCCESS);
  EXPECT_EQ(Item, 0x20u);
  EXPECT_EQ(DirectoryBytesRead(), 4 + kEntryBytes);
}

TEST_F(FwCfgLookup, WithDmaEveryFieldIsOneTransfer) {
  OfferDma();
  M.FwCfg.AddFile("a", Pattern(1));
  M.FwCfg.AddFile("etc/igd-opregion", Pattern(3));
  Probe();
  ASSERT_EQ(Lookup("etc/igd-opregion"), EFI_SUCCESS);
  EXPECT_EQ(Item, 0x21u);
  EXPECT_EQ(Size, 3u);
  std::vector<UINT32> Lengths;
  for (const auto &Transfer : M.FwCfg.Transfers()) {
    Lengths.push_back(Transfer.Length);
  }
  EXPECT_EQ(Lengths, (std::vector<UINT32>{4, 4, 2, 2, 56, 4, 2, 2, 56}));
  // The probe's own reads went through the data port.
  EXPECT_EQ(M.Ports.LogFor(0x511, 1).size(), 2u);
}

// A count beyond what the 14-bit selector keys allow files (0x0020 to 0x3FFF) is no directory:
// the lookup finds nothing and reads no entry, where reading up to 2^32 of them would stall the
// boot. The largest possible directory is read to its end.
TEST_F(FwCfgLookup, CountNoDeviceCanHaveFindsNothingAndReadsNoEntry) {
  constexpr UINT32 kLargest = 0x3FE0;
  for (UINT32 Count : {kLargest + 1, 0x01000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(Count);
    std::vector<UINT8> Directory(4 + 2 * kEntryBytes);
    WriteBigEndian(Directory.data(), Count, 4);
    M.FwCfg.SetRawDirectory(Directory);
    Probe();
    EXPECT_EQ(Lookup("etc/igd-opregion"), EFI_NOT_FOUND);
    EXPECT_EQ(DirectoryBytesRead(), 4u);
  }
}

TEST_F(FwCfgLookup, LargestPossibleDirectoryIsReadToItsLastEntry) {
  constexpr UINT32 kLargest = 0x3FE0;
  // Built whole: entry I has selector 0x20 + I and name "x", but the last is the one sought.
  std::vector<UINT8> Directory = {0x00, 0x00, 0x3F, 0xE0};
  Directory.resize(4 + kLargest * kEntryBytes);
  for (UINT32 Index = 0; Index < kLargest; Index++) {
    UINT8 *Entry = &Directory[4 + Index * kEntryBytes];
    const UINT16 Key = static_cast<UINT16>(0x20 + Index);
    Entry[3] = 1;
    WriteBigEndian(Entry + 4, Key, 2);
    const char *Name = Index + 1 < kLargest ? "x" : "etc/igd-opregion";
    std::memcpy(Entry + 8, Name, std::strlen(Name));
  }
  M.FwCfg.SetRawDirectory(Directory);
  Probe();
  ASSERT_EQ(Lookup("etc/igd-opregion"), EFI_SUCCESS);
  EXPECT_EQ(Item, 0x3FFFu);
  EXPECT_EQ(DirectoryBytesRead(), 4 + 0x3FE0 * kEntryBytes);
}

} // namespace
} // namespace quorvel_test
