// SPDX-License-Identifier: BSD-2-Clause
#include "support/PrintEngine.h"
#include "Protocol/VantrelProtocol.h"
#include "AssertRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Every argument travels as a 64-bit slot of the ms_abi variable-argument list, as in the images.
constexpr UINTN kSlots = 6;
// Fills the slots a case does not use, so a conversion that reads one too many shows it.
constexpr UINT64 kUnusedSlot = 0x5A5A5A5A5A5A5A5AULL;

// Only the address goes into the slot, so the text, GUID or time it points to must stay alive
// until the formatting call returns. The cases keep to string literals, statics and locals of the
// test itself.
template <typename T>
UINT64 Slot(const T *Pointer) {
  return reinterpret_cast<UINTN>(Pointer);
}

struct Output {
  std::string Text;
  UINTN Returned;
};

// Formats into a buffer of BufferSize bytes and checks that the engine kept to it: the NUL
// after the characters it counted, nothing touched past BufferSize.
Output Format(UINTN BufferSize, const CHAR8 *Fmt, std::vector<UINT64> Args = {}) {
  // A stray write shows only when it differs from this byte, so no expected text here contains it.
  constexpr CHAR8 kGuard = '\x7E';
  // Lists shorter than six are padded and longer ones are cut without notice, so a case that needs
  // a seventh slot must raise kSlots and extend the call below.
  Args.resize(kSlots, kUnusedSlot);
  // The 16 bytes behind BufferSize are the watched zone; a write further out lies outside the
  // vector and the loop below does not see it. They also keep data() non-null when BufferSize is
  // 0.
  std::vector<CHAR8> Buffer(BufferSize + 16, kGuard);
  UINTN Returned = FormatToBufferF(Buffer.data(), BufferSize, Fmt, Args[0], Args[1], Args[2],
                                   Args[3], Args[4], Args[5]);
  for (UINTN Index = BufferSize; Index < Buffer.size(); Index++) {
    EXPECT_EQ(Buffer[Index], kGuard) << "byte " << Index << " past the buffer, format " << Fmt;
  }
  // With size 0 there is no byte for a NUL, and Buffer[0] already belongs to the guard zone. Only
  // the guard and the returned count can be checked.
  if (BufferSize == 0) {
    return {"", Returned};
  }
  EXPECT_LT(Returned, BufferSize) << Fmt;
  // EXPECT_LT records a failure but goes on, so this return keeps a wrong count from being used as
  // an index and a length below.
  if (Returned >= BufferSize) {
    return {"", Returned};
  }
  EXPECT_EQ(Buffer[Returned], '\0') << Fmt;
  // The text is built from the returned count and not up to the first NUL, so a zero byte written
  // by a conversion stays in it.
  return {std::string(Buffer.data(), Returned), Returned};
}

// Has room for 255 characters and the NUL. A longer text would come back cut, so a case that
// expects one has to call Format with its own size.
std::string Format256(const CHAR8 *Fmt, std::vector<UINT64> Args = {}) {
  return Format(256, Fmt, std::move(Args)).Text;
}

// One row of a table. Args are listed in the order the format consumes them, so a width or
// precision taken by '*' stands before the value it applies to: "%*d" with {6, 42} prints 42 in
// six columns.
struct FormatCase {
  const char *Name;
  const CHAR8 *Fmt;
  std::vector<UINT64> Args;
  std::string Expected;
};

void RunCases(const std::vector<FormatCase> &Cases) {
  for (const FormatCase &Case : Cases) {
    // EXPECT lets the remaining rows run after a failure, and the row's name tells which one
    // failed.
    EXPECT_EQ(Format256(Case.Fmt, Case.Args), Case.Expected) << Case.Name;
  }
}

// The recorded asserts live in a list outside the fixture, so it is emptied on both sides of a
// test. The tests that count asserts rely on starting from none.
class PrintEngine : public ::testing::Test {
protected:
  void SetUp() override { test::RecordedAsserts().clear(); }
  void TearDown() override { test::RecordedAsserts().clear(); }
};

// The top bit marks a status as an error; the bits below it hold the code. Read as a signed 64-bit
// number the same value is the most negative one, which is how the integer cases use it.
constexpr UINT64 kErrorBit = 0x8000000000000000ULL;
constexpr UINT64 kMax = ~0ULL;

// A line break comes out as one CR LF whether it is written LF, CR LF or LF CR. Pairs are matched
// from the left: in "\n\r\n" the first LF takes the CR, and the last LF then makes a pair of its
// own. As a conversion the break counts as two characters, so "%4\n" gives two blanks before CR
// LF.
TEST_F(PrintEngine, LineEndings) {
  RunCases({
      {"LF becomes CR LF", "a\nb", {}, "a\r\nb"},
      {"CR LF stays one pair", "a\r\nb", {}, "a\r\nb"},
      {"LF CR becomes one CR LF", "a\n\rb", {}, "a\r\nb"},
      {"lone CR stays", "a\rb", {}, "a\rb"},
      {"two LF give two pairs", "a\n\nb", {}, "a\r\n\r\nb"},
      {"two CR stay two CR", "\r\r", {}, "\r\r"},
      {"LF CR pair then LF", "\n\r\n", {}, "\r\n\r\n"},
      {"CR LF pair then CR", "\r\n\r", {}, "\r\n\r"},
      {"conversion LF", "%\nx", {}, "\r\nx"},
      {"conversion LF CR", "%\n\rx", {}, "\r\nx"},
      {"conversion CR", "%\rx", {}, "\rx"},
      {"conversion CR LF", "%\r\nx", {}, "\r\nx"},
      {"conversion LF in a width", "%4\n", {}, "  \r\n"},
      {"conversion CR left in a width", "%-3\r|", {}, "\r  |"},
      {"conversion LF takes no slot", "%\n%d", {7}, "\r\n7"},
  });
}

// A conversion the engine does not know prints its own letter and leaves the slots alone, so in
// "%i%d" the 7 still goes to the d. In "%hd" the h is that letter and the d is plain text. A
// format that ends inside a conversion acts as an empty item: its width still gives blanks, while
// a precision alone gives nothing.
TEST_F(PrintEngine, PercentAndUnknownConversions) {
  RunCases({
      {"percent at the end", "ab%", {}, "ab"},
      {"percent at the end after flags", "ab%-+l", {}, "ab"},
      {"percent at the end with a width", "ab%5", {}, "ab     "},
      {"percent at the end left with a width", "ab%-3", {}, "ab   "},
      {"percent at the end with a precision only", "ab%.4", {}, "ab"},
      {"percent at the end with a precision above the width", "ab%2.6", {}, "ab  "},
      {"percent at the end with a width from a slot", "ab%*", {3}, "ab   "},
      {"double percent", "100%%", {}, "100%"},
      {"unknown conversion writes itself, takes no slot", "%i%d", {7}, "i7"},
      {"no octal", "%o", {8}, "o"},
      {"no h size", "%hd", {8}, "hd"},
      {"unknown conversion in a width", "%5%", {}, "    %"},
      {"unknown conversion left in a width", "%-3q|", {}, "q  |"},
      {"unknown conversion cut by a precision of 0", "[%.0i]", {}, "[]"},
      {"unknown conversion under a precision", "%.3i", {}, "  i"},
  });
}

// Without l or L, the d, u, x and X conversions use the low 32 bits of the slot, and d takes its
// sign from bit 31. So 0x123456789 is cut to 0x23456789, which is 591751049. The most negative
// values have no positive counterpart of the same width, so they check how the digits are made. In
// "%022ld" the sign and 19 digits take 20 columns, and two zeros go between them.
TEST_F(PrintEngine, IntegerValues) {
  RunCases({
      {"d of 32 bits of ones", "%d", {0xFFFFFFFF}, "-1"},
      {"u of 32 bits of ones", "%u", {0xFFFFFFFF}, "4294967295"},
      {"x of 32 bits of ones", "%x", {0xFFFFFFFF}, "FFFFFFFF"},
      {"d takes the low 32 bits of a status", "%d", {0x8000000000000009}, "9"},
      {"lx takes all 64 bits", "%lx", {0x8000000000000009}, "8000000000000009"},
      {"llx is lx", "%llx", {0x8000000000000009}, "8000000000000009"},
      {"L is l", "%Lx", {0x123456789A}, "123456789A"},
      {"d drops the high half", "%d", {0x123456789}, "591751049"},
      {"u drops the high half", "%u", {0x1FFFFFFFF}, "4294967295"},
      {"x drops the high half", "%x", {0xABCDEF0012345678}, "12345678"},
      {"X drops the high half", "%X", {0xABCDEF0012345678}, "12345678"},
      {"ld of 64 bits of ones", "%ld", {kMax}, "-1"},
      {"lu of 64 bits of ones", "%lu", {kMax}, "18446744073709551615"},
      {"d of 0", "%d", {0}, "0"},
      {"x of 0", "%x", {0}, "0"},
      {"hex is upper-case without 0x", "%x", {0xabcdef}, "ABCDEF"},
      {"most negative 32-bit", "%d", {0x80000000}, "-2147483648"},
      {"most negative 32-bit with plus", "%+d", {0x80000000}, "-2147483648"},
      {"most negative 64-bit", "%ld", {kErrorBit}, "-9223372036854775808"},
      {"most negative 64-bit grouped", "%,ld", {kErrorBit}, "-9,223,372,036,854,775,808"},
      {"most negative 64-bit zero-filled", "%022ld", {kErrorBit}, "-009223372036854775808"},
      {"largest positive 32-bit", "%d", {0x7FFFFFFF}, "2147483647"},
      {"p shows all 64 bits", "%p", {0xFFFFFFFF00000000}, "FFFFFFFF00000000"},
      {"p has no padding of its own", "%p", {0x1234}, "1234"},
  });
}

// Precision is the least number of digits, and the sign comes on top: "%.5d" of -42 gives five
// digits after the minus, six characters in all. A precision or a minus flag switches zero fill
// off. X fills its width with zeros even without the 0 flag, where x uses blanks. Grouping works
// on decimal numbers only, where it also forces the precision to 1 and drops zero fill.
TEST_F(PrintEngine, IntegerFlagsWidthsAndPrecisions) {
  // Negative values are cast to UINT32 because a negative constant cannot be narrowed into a
  // UINT64 list. This leaves the upper half of the slot zero: -42 travels as 0x00000000FFFFFFD6,
  // so d has to extend the sign itself.
  RunCases({
      {"width", "%5d", {42}, "   42"},
      {"left in a width", "%-5d|", {42}, "42   |"},
      {"zero fill after the sign", "%05d", {static_cast<UINT32>(-42)}, "-0042"},
      {"zero fill of a positive", "%05d", {42}, "00042"},
      {"precision", "%.3d", {7}, "007"},
      {"precision 0 of 0 gives nothing", "[%.0d]", {0}, "[]"},
      {"precision 0 of 0 in a width", "[%3.0x]", {0}, "[   ]"},
      {"precision 0 of 5", "%.0d", {5}, "5"},
      {"precision counts the sign in", "%.5d", {static_cast<UINT32>(-42)}, "-00042"},
      {"precision and width", "%8.3d", {static_cast<UINT32>(-7)}, "    -007"},
      {"precision stops zero fill", "%08.3d", {7}, "     007"},
      {"left stops zero fill", "%-08d|", {42}, "42      |"},
      {"zero width of 0", "%0d", {0}, "0"},
      {"zero fill of ones", "%010d", {0xFFFFFFFF}, "-000000001"},
      {"plus", "%+d", {5}, "+5"},
      {"plus on 0", "%+d", {0}, "+0"},
      {"blank", "% d", {5}, " 5"},
      {"blank yields to minus", "% d", {static_cast<UINT32>(-5)}, "-5"},
      {"plus wins over blank", "%+ d", {5}, "+5"},
      {"plus in a zero-filled width", "%+05d", {5}, "+0005"},
      {"u ignores plus", "%+u", {5}, "5"},
      {"u keeps blank", "% u", {5}, " 5"},
      {"x takes plus", "%+x", {0xA}, "+A"},
      {"X takes blank", "% X", {0xA}, " A"},
      {"X fills its width with zeros", "%8X", {0xABC}, "00000ABC"},
      {"x fills its width with blanks", "%8x", {0xABC}, "     ABC"},
      {"X with plus fills after the sign", "%+08X", {0xA}, "+000000A"},
      {"X left stays unfilled", "%-6X|", {0xA}, "A     |"},
      {"X under a precision", "%8.4X", {0xA}, "    000A"},
      {"p in a width", "%16p", {0x1234}, "0000000000001234"},
      {"p ignores plus", "%+p", {5}, "5"},
      {"p ignores blank", "% p", {5}, "5"},
      {"grouping", "%,d", {1234567}, "1,234,567"},
      {"grouping of 0", "%,d", {0}, "0"},
      {"grouping of three digits", "%,d", {999}, "999"},
      {"grouping of four digits", "%,d", {1000}, "1,000"},
      {"grouping of a negative", "%,d", {static_cast<UINT32>(-1234)}, "-1,234"},
      {"grouping sets the precision to 1", "%,.0d", {0}, "0"},
      {"grouping drops zero fill", "%,08d", {1234}, "   1,234"},
      {"grouping in a width", "%-10,u|", {1234567}, "1,234,567 |"},
      {"grouping of u 64-bit", "%,lu", {kMax}, "18,446,744,073,709,551,615"},
      {"no grouping in hex", "%,x", {0x12345}, "12345"},
      {"hex keeps zero fill with grouping", "%,08x", {0x1234}, "00001234"},
      {"width from a slot", "%*d", {6, 42}, "    42"},
      {"left width from a slot", "%-*d|", {4, 1}, "1   |"},
      {"precision from a slot", "%.*d", {4, 3}, "0003"},
      {"width and precision from slots", "%*.*d", {6, 3, 9}, "   009"},
      {"zero fill with a width from a slot", "%0*d", {5, 42}, "00042"},
      {"a later width replaces the earlier", "%3*d", {6, 42}, "    42"},
      {"several numbers in a row", "%d,%u;%x", {1, 2, 0x1F}, "1,2;1F"},
  });
}

// Unlike in C, a precision on a text is both the most and the least number of characters: "%.3a"
// cuts "abcdef" to "abc", while "%.6a" puts three blanks before "abc". The replacement for a null
// pointer is laid out like any other text, so "%.3a" of null gives "<nu".
TEST_F(PrintEngine, TextItems) {
  static const CHAR16 Wide[] = u"wide";
  // The units keep just their low bytes on output: 0x0141 gives 0x41, which is 'A', and 0x4142
  // gives 0x42, which is 'B'. The last element is the terminator, which an array without a literal
  // has to spell out.
  static const CHAR16 HighBytes[] = {0x0141, 0x4142, 0};
  RunCases({
      {"a", "[%a]", {Slot("abc")}, "[abc]"},
      {"a of null", "%a", {0}, "<null string>"},
      {"a under a precision", "%.3a", {Slot("abcdef")}, "abc"},
      {"a shorter than a precision", "%.6a", {Slot("abc")}, "   abc"},
      {"a null under a precision", "%.3a", {0}, "<nu"},
      {"a in a width", "%5a", {Slot("ab")}, "   ab"},
      {"a left in a width", "%-5a|", {Slot("ab")}, "ab   |"},
      {"a wider than its width", "%2a", {Slot("abcd")}, "abcd"},
      {"a ignores zero fill", "%05a", {Slot("ab")}, "   ab"},
      {"empty a", "[%a]", {Slot("")}, "[]"},
      {"empty a in a width", "[%3a]", {Slot("")}, "[   ]"},
      {"a precision from a slot", "%.*a", {2, Slot("abc")}, "ab"},
      {"s is 16-bit", "%s", {Slot(Wide)}, "wide"},
      {"S is 16-bit", "%S", {Slot(Wide)}, "wide"},
      {"s of null", "%s", {0}, "<null string>"},
      {"S of null", "%S", {0}, "<null string>"},
      {"s under a precision", "%.2s", {Slot(Wide)}, "wi"},
      {"s in a width", "%6S|", {Slot(Wide)}, "  wide|"},
      {"s writes the low bytes", "%s", {Slot(HighBytes)}, "AB"},
      {"c", "%c", {'A'}, "A"},
      {"c of 0 is one blank", "[%c]", {0}, "[ ]"},
      {"c takes the low 16 bits", "%c", {0x10041}, "A"},
      {"c with only high bits is one blank", "[%c]", {0x10000}, "[ ]"},
      {"c writes the low byte", "%c", {0x0142}, "B"},
      {"c in a width", "%3c", {'x'}, "  x"},
      {"c left in a width", "%-3c|", {'x'}, "x  |"},
      {"text around items", "<%a|%c>", {Slot("t"), 'u'}, "<t|u>"},
  });
}

TEST_F(PrintEngine, SixteenBitTextWithoutAlignment) {
  // Bytes + 1 is odd because the array itself is even-aligned. From there the little-endian units
  // are 'o', 'k' and the terminator. The 0xFF at the front would appear in the result if the
  // address were rounded down.
  alignas(2) UINT8 Bytes[8] = {0xFF, 'o', 0, 'k', 0, 0, 0, 0xFF};
  EXPECT_EQ(Format256("%s", {Slot(Bytes + 1)}), "ok");
}

TEST_F(PrintEngine, CharacterWhoseLowByteIsZero) {
  // The low 8 bits of 0x0100 are a zero byte, and it is written and counted as one.
  Output Result = Format(16, "a%cb", {0x0100});
  EXPECT_EQ(Result.Returned, 3u);
  // The length is given because a string built from the literal alone would end at the embedded
  // zero and hold just "a".
  EXPECT_EQ(Result.Text, std::string("a\0b", 3));
}

TEST_F(PrintEngine, StatusNamesOfBothTables) {
  // The position in the list is the status code, so the order matters and a name inserted in the
  // middle shifts those after it. The list ends at code 7; code 8 has no name and is covered by
  // the numeric form.
  const std::vector<const char *> Warnings = {"Success",
                                              "Warning Unknown Glyph",
                                              "Warning Delete Failure",
                                              "Warning Write Failure",
                                              "Warning Buffer Too Small",
                                              "Warning Stale Data",
                                              "Warning File System",
                                              "Warning Reset Required"};
  // The null entry holds place 0 so that the index equals the code without the error bit. Error
  // code 0 has no name, which is why the loop over this list starts at 1. The last entry is code
  // 35.
  const std::vector<const char *> Errors = {nullptr,
                                            "Load Error",
                                            "Invalid Parameter",
                                            "Unsupported",
                                            "Bad Buffer Size",
                                            "Buffer Too Small",
                                            "Not Ready",
                                            "Device Error",
                                            "Write Protected",
                                            "Out of Resources",
                                            "Volume Corrupt",
                                            "Volume Full",
                                            "No Media",
                                            "Media changed",
                                            "Not Found",
                                            "Access Denied",
                                            "No Response",
                                            "No mapping",
                                            "Time out",
                                            "Not started",
                                            "Already started",
                                            "Aborted",
                                            "ICMP Error",
                                            "TFTP Error",
                                            "Protocol Error",
                                            "Incompatible Version",
                                            "Security Violation",
                                            "CRC Error",
                                            "End of Media",
                                            "Reserved (29)",
                                            "Reserved (30)",
                                            "End of File",
                                            "Invalid Language",
                                            "Compromised Data",
                                            "IP Address Conflict",
                                            "HTTP Error"};
  for (UINT64 Code = 0; Code < Warnings.size(); Code++) {
    EXPECT_EQ(Format256("%r", {Code}), Warnings[Code]) << Code;
  }
  for (UINT64 Code = 1; Code < Errors.size(); Code++) {
    EXPECT_EQ(Format256("%r", {kErrorBit | Code}), Errors[Code]) << Code;
  }
  // The loops above build their codes from list positions. These two use the named constants, so
  // they also tie the names to the values in the headers.
  EXPECT_EQ(Format256("%r", {EFI_UNSUPPORTED}), "Unsupported");
  EXPECT_EQ(Format256("%r", {EFI_NOT_FOUND}), "Not Found");
}

// A status without a name prints its low 32 bits as eight hex digits. The name is chosen by the
// whole value and not by that low half: 0x8000000100000002 ends in 2, yet bit 32 keeps it from
// being shown as "Invalid Parameter".
TEST_F(PrintEngine, StatusNumericForm) {
  RunCases({
      {"error code 0", "%r", {kErrorBit}, "00000000"},
      {"warning 8", "%r", {8}, "00000008"},
      {"error code 36", "%r", {kErrorBit | 36}, "00000024"},
      {"error with bit 62 set too", "%r", {0xC000000000000003}, "00000003"},
      {"error with a high code", "%r", {0x8000000100000002}, "00000002"},
      {"non-error with high bits", "%r", {0x4000000000000001}, "00000001"},
      {"all ones", "%r", {kMax}, "FFFFFFFF"},
      {"large warning", "%r", {0xDEADBEEF}, "DEADBEEF"},
  });
}

// Names and numbers are laid out as finished texts. "Not Found" has 9 characters, so a width of 12
// adds three blanks. A precision of 4 cuts "00000008" to its first four characters, so the digit
// that tells the code is lost.
TEST_F(PrintEngine, StatusTextLayout) {
  RunCases({
      {"name in a width", "%12r|", {EFI_NOT_FOUND}, "   Not Found|"},
      {"name left in a width", "%-12r|", {EFI_NOT_FOUND}, "Not Found   |"},
      {"name under a precision", "%.3r", {EFI_SUCCESS}, "Suc"},
      {"number in a width", "%10r", {8}, "  00000008"},
      {"number under a precision", "%.4r", {8}, "0000"},
      {"status message",
       "\nASSERT_EFI_ERROR (Status = %r)\n",
       {EFI_OUT_OF_RESOURCES},
       "\r\nASSERT_EFI_ERROR (Status = Out of Resources)\r\n"},
      {"status in d", "%d", {EFI_OUT_OF_RESOURCES}, "9"},
  });
}

TEST_F(PrintEngine, GuidText) {
  // The small values make each field show its leading zeros. The first three fields print as
  // numbers, the eight bytes in array order with a hyphen after the second. The text is 36
  // characters long, so a width of 40 adds four blanks.
  static const EFI_GUID Small = {0x1, 0x2, 0x3, {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7}};
  RunCases({
      {"protocol GUID",
       "%g",
       {Slot(&VANTREL_PROTOCOL_GUID)},
       "EC2E931B-3281-48A5-8107-DF8A8BED3C5D"},
      {"leading zeros", "%g", {Slot(&Small)}, "00000001-0002-0003-0001-020304050607"},
      {"null", "%g", {0}, "<null guid>"},
      {"in a width", "%40g", {Slot(&Small)}, "    00000001-0002-0003-0001-020304050607"},
      {"left in a width", "%-38g|", {Slot(&Small)}, "00000001-0002-0003-0001-020304050607  |"},
      {"under a precision", "%.8g", {Slot(&VANTREL_PROTOCOL_GUID)}, "EC2E931B"},
      {"null under a precision", "%.5g", {0}, "<null"},
  });
}

TEST_F(PrintEngine, GuidWithoutAlignment) {
  // One byte more than a GUID, so that the copy can start at an odd address. The copy is made with
  // memcpy because an EFI_GUID object may not be assigned at such an address.
  alignas(4) UINT8 Bytes[17] = {};
  std::memcpy(Bytes + 1, &VANTREL_PROTOCOL_GUID, sizeof(EFI_GUID));
  EXPECT_EQ(Format256("%g", {Slot(Bytes + 1)}), "EC2E931B-3281-48A5-8107-DF8A8BED3C5D");
}

TEST_F(PrintEngine, TimeText) {
  // Seconds, nanoseconds, time zone and daylight are set to non-zero values to show that none of
  // them reaches the text.
  static const EFI_TIME Time = {2024, 1, 2, 3, 4, 59, 0, 123456, -60, 1, 0};
  // Month, day, hour and minute are out of range on purpose: the engine prints them as they are,
  // which makes 22 characters where an ordinary time takes 17.
  static const EFI_TIME Widest = {65535, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0};
  RunCases({
      {"month/day/year hour:minute", "%t", {Slot(&Time)}, "01/02/2024  03:04"},
      {"widest fields", "%t", {Slot(&Widest)}, "255/255/65535  255:255"},
      {"null", "%t", {0}, "<null time>"},
      {"in a width", "%19t|", {Slot(&Time)}, "  01/02/2024  03:04|"},
      {"under a precision", "%.10t", {Slot(&Time)}, "01/02/2024"},
  });
}

TEST_F(PrintEngine, AssertLineFormat) {
  EXPECT_EQ(Format256("ASSERT [%a] %a(%d): %a\n", {Slot("Vantrel"), Slot("f"), 12, Slot("x")}),
            "ASSERT [Vantrel] f(12): x\r\n");
  EXPECT_EQ(Format256("Failed call TDCALL_TDINFO. %llx\n", {0x8000000000000001}),
            "Failed call TDCALL_TDINFO. 8000000000000001\r\n");
}

TEST_F(PrintEngine, VariadicFront) {
  CHAR8 Buffer[32];
  // The 5 is widened by hand because a plain int in a variable-argument list does not promise the
  // upper half of its 64-bit slot. The count is 11: four characters for "n=5;" and seven for
  // "Success".
  EXPECT_EQ(FormatToBufferF(Buffer, sizeof(Buffer), "%a=%d;%r", "n", UINT64{5}, EFI_SUCCESS), 11u);
  EXPECT_STREQ(Buffer, "n=5;Success");
}

// Output that does not fit is dropped without notice: at every size the text is the start of
// the full text, closed by the NUL, and nothing past the buffer is touched.
TEST_F(PrintEngine, TruncationAtEveryBufferSize) {
  static const CHAR16 Wide[] = u"wide";
  // Expected stays empty and unused in these rows; the text each one is compared with comes from a
  // run with ample room.
  const std::vector<FormatCase> Cases = {
      {"plain text", "abcdef", {}, ""},
      {"line endings split between CR and LF", "a\nb\r\nc%\n", {}, ""},
      {"padded number with its sign", "[%+08d]", {42}, ""},
      {"grouped number", "%,d|", {1234567}, ""},
      {"padded texts", "%5a|%-6s|%.4a", {Slot("ab"), Slot(Wide), Slot("abcdef")}, ""},
      {"status, GUID and time", "%r %g %t", {EFI_NOT_FOUND, Slot(&VANTREL_PROTOCOL_GUID), 0}, ""},
      {"conversion at the end", "ab%4", {}, ""},
  };
  for (const FormatCase &Case : Cases) {
    std::string Full = Format256(Case.Fmt, Case.Args);
    // An empty full text would leave sizes 1 and 2 as the whole test, so this stops it instead of
    // letting it pass with almost nothing checked.
    ASSERT_FALSE(Full.empty()) << Case.Name;
    // Full.size() + 1 is the first size that holds the text and its NUL, and the last step leaves
    // one byte spare.
    for (UINTN Size = 1; Size <= Full.size() + 2; Size++) {
      Output Result = Format(Size, Case.Fmt, Case.Args);
      // One byte is kept for the NUL: "abcdef" in 4 bytes gives 3 characters, "abc", and from 7
      // bytes on all 6. For "a\nb" a size of 3 keeps "a" and the CR, so a line break may be split.
      UINTN Kept = Size - 1 < Full.size() ? Size - 1 : Full.size();
      EXPECT_EQ(Result.Returned, Kept) << Case.Name << ", size " << Size;
      EXPECT_EQ(Result.Text, Full.substr(0, Kept)) << Case.Name << ", size " << Size;
    }
  }
}

TEST_F(PrintEngine, BufferSizesZeroAndOne) {
  // A single byte has room for the NUL alone, which Format checks at index 0.
  Output One = Format(1, "abc");
  EXPECT_EQ(One.Returned, 0u);
  EXPECT_EQ(One.Text, "");
  EXPECT_EQ(Format(0, "abc").Returned, 0u);
  // Size 0 asks for nothing, so neither pointer is checked.
  EXPECT_EQ(FormatToBufferF(nullptr, 0, nullptr), 0u);
  EXPECT_TRUE(test::RecordedAsserts().empty());
}

// Widths and precisions up to 2^64 - 1, from '*' or from digits, fill what room is left and
// finish there.
TEST_F(PrintEngine, HugeWidthsAndPrecisionsFillTheRoomLeft) {
  // The cases below run in 64 bytes, so 63 characters are left beside the NUL.
  const std::string Blanks(63, ' ');
  const std::string Zeros(63, '0');
  // The width 18446744073709551621 is 2^64 + 5. If the digits wrapped while being added up it
  // would turn into a width of 5 and print "   42", so the expected 63 blanks show that they do
  // not. Where the padding comes first it uses up the room, and the value itself no longer
  // appears; padded on the right, "42" stays and 61 blanks follow.
  const std::vector<FormatCase> Cases = {
      {"width from a slot", "%*d", {kMax, 42}, Blanks},
      {"left width from a slot", "%-*d", {kMax, 42}, "42" + std::string(61, ' ')},
      {"precision from a slot", "%.*d", {kMax, 1}, Zeros},
      {"precision with a sign", "%+.*d", {kMax, 1}, "+" + std::string(62, '0')},
      {"width and precision from slots", "%*.*d", {kMax, kMax, 5}, Zeros},
      {"zero-filled width from a slot", "%0*X", {kMax, 0xA}, Zeros},
      {"text precision from a slot", "%.*a", {kMax, Slot("abc")}, Blanks},
      {"text width from a slot", "%*a", {kMax, Slot("abc")}, Blanks},
      {"status width from a slot", "%*r", {kMax, EFI_SUCCESS}, Blanks},
      {"width at the end", "%*", {kMax}, Blanks},
      {"largest width in digits", "%18446744073709551615d", {42}, Blanks},
      {"width past 2^64 in digits", "%18446744073709551621d", {42}, Blanks},
      {"long run of digits", "%99999999999999999999999999999999999999999d", {42}, Blanks},
      {"long run of precision digits", "%.99999999999999999999999999999d", {7}, Zeros},
      {"long zero-filled width", "%099999999999999999999999999d", {7}, Zeros},
      {"long width on a text",
       "%-99999999999999999999999a",
       {Slot("ab")},
       "ab" + std::string(61, ' ')},
  };
  for (const FormatCase &Case : Cases) {
    Output Result = Format(64, Case.Fmt, Case.Args);
    EXPECT_EQ(Result.Text, Case.Expected) << Case.Name;
    EXPECT_EQ(Result.Returned, 63u) << Case.Name;
  }
}

TEST_F(PrintEngine, NullBufferAsserts) {
  EXPECT_EQ(FormatToBufferF(nullptr, 16, "abc"), 0u);
  // A null format as well is not looked at: the engine returns after the first check.
  EXPECT_EQ(FormatToBufferF(nullptr, 16, nullptr), 0u);
  const auto &Asserts = test::RecordedAsserts();
  // Stops the test on a wrong count. With an empty list the loop below would otherwise have
  // nothing to compare.
  ASSERT_EQ(Asserts.size(), 2u);
  for (const test::RecordedAssert &Assert : Asserts) {
    // The text is the asserted condition after macro expansion, with NULL already replaced, so
    // rewording the condition in the engine changes it too.
    EXPECT_EQ(Assert.Description, "(Buffer != ((void *) 0))");
    EXPECT_EQ(Assert.FileName, "Vantrel/support/PrintEngine.cpp");
    // The line is just required to be set, so that edits to the engine do not break this test.
    EXPECT_GT(Assert.LineNumber, 0u);
  }
}

TEST_F(PrintEngine, NullFormatAssertsAndWritesNothing) {
  CHAR8 Buffer[8];
  // The known fill makes any write visible, even a lone NUL at the start; the comparison below
  // covers all eight bytes.
  std::memset(Buffer, 'x', sizeof(Buffer));
  EXPECT_EQ(FormatToBufferF(Buffer, sizeof(Buffer), nullptr), 0u);
  EXPECT_EQ(std::string(Buffer, sizeof(Buffer)), "xxxxxxxx");
  const auto &Asserts = test::RecordedAsserts();
  ASSERT_EQ(Asserts.size(), 1u);
  EXPECT_EQ(Asserts[0].Description, "(Format != ((void *) 0))");
  EXPECT_EQ(Asserts[0].FileName, "Vantrel/support/PrintEngine.cpp");
}

TEST_F(PrintEngine, OverlongFormatAssertsAndWritesNothing) {
  // Has to equal the configured maximum string length named in the description below. The two
  // tests at this limit are built on it: 1,000,001 characters are refused and 1,000,000 accepted.
  constexpr UINTN kLimit = 1000000;
  const std::string Description =
      "(AsciiStrnLenS (Format, (_gPcd_FixedAtBuild_PcdMaximumAsciiStringLength) + 1) <= "
      "(_gPcd_FixedAtBuild_PcdMaximumAsciiStringLength))";
  // No NUL at all: the length count must stop at its bound of 1,000,001.
  std::vector<CHAR8> Unterminated(kLimit + 1, 'a');
  CHAR8 Buffer[8];
  std::memset(Buffer, 'x', sizeof(Buffer));
  // The count over this array reaches 1,000,001, one above the limit, and the assert follows.
  // Reading one byte further would leave the vector.
  EXPECT_EQ(FormatToBufferF(Buffer, sizeof(Buffer), Unterminated.data()), 0u);
  EXPECT_EQ(std::string(Buffer, sizeof(Buffer)), "xxxxxxxx");
  // The format is measured before BufferSize 0 ends the call.
  EXPECT_EQ(FormatToBufferF(Buffer, 0, Unterminated.data()), 0u);
  const auto &Asserts = test::RecordedAsserts();
  // One assert for each call, so the call with size 0 was refused because of its format and did
  // not just return early.
  ASSERT_EQ(Asserts.size(), 2u);
  EXPECT_EQ(Asserts[0].Description, Description);
  EXPECT_EQ(Asserts[0].FileName, "Vantrel/support/PrintEngine.cpp");
  EXPECT_EQ(Asserts[1].Description, Description);
}

TEST_F(PrintEngine, FormatOfTheLongestLengthIsAccepted) {
  std::string Longest(1000000, 'a');
  // The length is exactly the limit, which still passes the check; the text is then cut to the 255
  // characters that fit.
  Output Result = Format(256, Longest.c_str());
  EXPECT_EQ(Result.Text, std::string(255, 'a'));
  EXPECT_TRUE(test::RecordedAsserts().empty());
}

} // namespace
