// SPDX-License-Identifier: BSD-2-Clause
#include "Expectations.h"

namespace e2e {
namespace {

// Turns the expectations text into an EXPECTATIONS structure, one "key value" pair per line.
// ParseExpectations cuts the text at newlines and ParseLine takes two words from each piece with
// NextWord, then picks the field by key and hands on to ParseSecureBootLine what it doesn't know
// itself. Words are pointer and length into the text, without a terminator. The first line that
// isn't understood ends the parse with false, and fields set up to then keep their new values; a
// key that never appears leaves its field as the caller had it.
struct CURSOR {
  const UINT8 *Next;
  const UINT8 *End;
};

bool IsBlank(UINT8 Character) {
  // Counting '\r' as blank lets lines that end in "\r\n" parse like those that end in "\n".
  return Character == ' ' || Character == '\t' || Character == '\r';
}

// The next word of the current line; empty at the line's end.
void NextWord(CURSOR *Line, const UINT8 **Word, UINTN *Length) {
  while (Line->Next < Line->End && IsBlank(*Line->Next)) {
    Line->Next++;
  }
  *Word = Line->Next;
  while (Line->Next < Line->End && !IsBlank(*Line->Next)) {
    Line->Next++;
  }
  *Length = static_cast<UINTN>(Line->Next - *Word);
}

// Exact, case-sensitive match of a counted word with a terminated string.
bool WordIs(const UINT8 *Word, UINTN Length, const char *Text) {
  UINTN Index = 0;
  for (; Index < Length; Index++) {
    // The test for '\0' stops a longer word at the end of Text: "roms" against "rom" fails at
    // index 3 instead of reading on.
    if (Text[Index] == '\0' || Text[Index] != static_cast<char>(Word[Index])) {
      return false;
    }
  }
  // Refuses a word that is only the beginning of Text, such as "ro" for "rom".
  return Text[Index] == '\0';
}

struct WORD_VALUE {
  const char *Word;
  UINT32 Value;
};

constexpr WORD_VALUE kDriversWords[] = {
    {"load", DRIVERS_LOAD}, {"rom", DRIVERS_ROM}, {"none", DRIVERS_NONE}, {"time", DRIVERS_TIME}};
constexpr WORD_VALUE kLinuxWords[] = {{"check", LINUX_CHECK}, {"control", LINUX_CONTROL}};

template <UINTN N>
bool ParseWord(const UINT8 *Word, UINTN Length, const WORD_VALUE (&Words)[N], UINT32 *Value) {
  for (const WORD_VALUE &Entry : Words) {
    if (WordIs(Word, Length, Entry.Word)) {
      *Value = Entry.Value;
      return true;
    }
  }
  return false;
}

bool ParseHex(const UINT8 *Word, UINTN Length, UINT64 *Value) {
  // "0x" and 1 to 16 digits, so the shifts below can't push a digit out of 64 bits. A number
  // without the prefix is refused.
  if (Length < 3 || Length > 18 || Word[0] != '0' || (Word[1] != 'x' && Word[1] != 'X')) {
    return false;
  }
  UINT64 Result = 0;
  for (UINTN Index = 2; Index < Length; Index++) {
    UINT8 Character = Word[Index];
    UINT64 Digit;
    if (Character >= '0' && Character <= '9') {
      Digit = Character - '0';
    } else if (Character >= 'a' && Character <= 'f') {
      Digit = Character - 'a' + 10;
    } else if (Character >= 'A' && Character <= 'F') {
      Digit = Character - 'A' + 10;
    } else {
      return false;
    }
    // For "0x5C" Result goes from 0 to 5, then to 5 * 16 + 12 = 92.
    Result = Result << 4 | Digit;
  }
  *Value = Result;
  return true;
}

// One of two words; false for anything else.
bool ParseChoice(const UINT8 *Word, UINTN Length, const char *Yes, const char *No, BOOLEAN *Value) {
  if (WordIs(Word, Length, Yes) || WordIs(Word, Length, No)) {
    *Value = WordIs(Word, Length, Yes) ? TRUE : FALSE;
    return true;
  }
  return false;
}

// Takes every key that ParseLine doesn't match, not just the Secure Boot one, and is the last
// stop: an unknown key returns false here and so fails the whole parse.
bool ParseSecureBootLine(const UINT8 *Key, UINTN KeyLength, const UINT8 *Value, UINTN ValueLength,
                         EXPECTATIONS *Expected) {
  if (WordIs(Key, KeyLength, "connect-igd")) {
    Expected->ConnectIgd = TRUE;
    // ConnectPlayedIgd skips its status check for this value.
    if (WordIs(Value, ValueLength, "any")) {
      Expected->ConnectStatus = CONNECT_STATUS_ANY;
      return true;
    }
    return ParseHex(Value, ValueLength, &Expected->ConnectStatus);
  }
  if (WordIs(Key, KeyLength, "vantrel")) {
    BOOLEAN Present = TRUE;
    bool Understood = ParseChoice(Value, ValueLength, "present", "absent", &Present);
    // The field holds the opposite of the word: "absent" gives TRUE.
    Expected->VantrelAbsent = Present ? FALSE : TRUE;
    return Understood;
  }
  if (WordIs(Key, KeyLength, "watch-rom")) {
    return ParseChoice(Value, ValueLength, "on", "off", &Expected->WatchRom);
  }
  if (WordIs(Key, KeyLength, "vbt-standin")) {
    return ParseChoice(Value, ValueLength, "on", "off", &Expected->VbtStandIn);
  }
  if (WordIs(Key, KeyLength, "secureboot")) {
    return ParseChoice(Value, ValueLength, "on", "off", &Expected->SecureBoot);
  }
  if (WordIs(Key, KeyLength, "refuse")) {
    // Each "refuse" line adds an entry, whereas a repeated single-value key overwrites the earlier
    // one. The limit is tested before the array is written.
    if (ValueLength == 0 || Expected->RefusedCount == MAX_REFUSED_FILES) {
      return false;
    }
    Expected->Refused[Expected->RefusedCount++] = {Value, ValueLength};
    return true;
  }
  if (WordIs(Key, KeyLength, "rom-device")) {
    return ParseHex(Value, ValueLength, &Expected->RomDevice) && Expected->RomDevice < 32;
  }
  if (WordIs(Key, KeyLength, "rom-slot")) {
    BOOLEAN Verifies = FALSE;
    if (Expected->RomSlotCount == MAX_ROM_SLOTS ||
        !ParseChoice(Value, ValueLength, "verify", "refuse", &Verifies)) {
      return false;
    }
    // Slots are numbered by the order of their lines: the first "rom-slot" line fills index 0.
    Expected->RomSlotVerifies[Expected->RomSlotCount++] = Verifies;
    return true;
  }
  return false;
}

// Line is a copy, so the words taken here don't move the caller's position. Words after the second
// are ignored.
bool ParseLine(CURSOR Line, EXPECTATIONS *Expected) {
  const UINT8 *Key;
  UINTN KeyLength;
  const UINT8 *Value;
  UINTN ValueLength;
  NextWord(&Line, &Key, &KeyLength);
  NextWord(&Line, &Value, &ValueLength);
  // An empty or blank line is accepted and changes nothing.
  if (KeyLength == 0) {
    return true;
  }
  if (WordIs(Key, KeyLength, "drivers")) {
    return ParseWord(Value, ValueLength, kDriversWords, &Expected->Drivers);
  }
  if (WordIs(Key, KeyLength, "linux")) {
    return ParseWord(Value, ValueLength, kLinuxWords, &Expected->Linux);
  }
  if (WordIs(Key, KeyLength, "quorvel")) {
    return ParseHex(Value, ValueLength, &Expected->QuorvelStatus);
  }
  if (WordIs(Key, KeyLength, "getvbtdata")) {
    return ParseHex(Value, ValueLength, &Expected->GetVbtDataStatus);
  }
  if (WordIs(Key, KeyLength, "igd-device")) {
    return ParseHex(Value, ValueLength, &Expected->IgdDeviceId) && Expected->IgdDeviceId <= 0xFFFF;
  }
  if (WordIs(Key, KeyLength, "igd-class")) {
    return ParseHex(Value, ValueLength, &Expected->IgdClassCode) &&
           Expected->IgdClassCode <= 0xFFFFFF;
  }
  if (WordIs(Key, KeyLength, "repetitions")) {
    // The count is hexadecimal like the other numbers: "0x10" asks for 16 repetitions, and "10" is
    // refused.
    return ParseHex(Value, ValueLength, &Expected->Repetitions) && Expected->Repetitions != 0 &&
           Expected->Repetitions <= 0xFFFF;
  }
  if (WordIs(Key, KeyLength, "bdsm-register")) {
    return ParseHex(Value, ValueLength, &Expected->BdsmRegister) &&
           (Expected->BdsmRegister == 0x5C || Expected->BdsmRegister == 0xC0);
  }
  return ParseSecureBootLine(Key, KeyLength, Value, ValueLength, Expected);
}

} // namespace

bool ParseExpectations(const FILE_BYTES &Text, EXPECTATIONS *Expected) {
  const UINT8 *End = Text.Bytes + Text.Size;
  const UINT8 *LineStart = Text.Bytes;
  while (LineStart < End) {
    const UINT8 *LineEnd = LineStart;
    // The last line may end at the end of the text instead of a newline.
    while (LineEnd < End && *LineEnd != '\n') {
      LineEnd++;
    }
    if (!ParseLine({LineStart, LineEnd}, Expected)) {
      return false;
    }
    LineStart = LineEnd + 1;
  }
  return true;
}

} // namespace e2e
