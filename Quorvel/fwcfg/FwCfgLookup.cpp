// SPDX-License-Identifier: BSD-2-Clause
#include "ByteOrder.h"
#include "QuorvelGlobals.h"
#include "fwcfg/FwCfg.h"

namespace {

// The name field of a directory entry: the name and its NUL, at most 56 bytes.
constexpr UINTN NAME_FIELD_SIZE = 56;
// Selector keys have 14 bits and files take those from 0x0020 on, each its own: no device lists
// more files. A larger count is not a directory; reading its 2^32 entries, four transfers each,
// would stall the boot for hours.
constexpr UINT32 MAX_DIRECTORY_ENTRIES = 0x4000 - 0x20;

// Compares up to the sought name's NUL, and never beyond the field: a sought name that has not
// ended within the field cannot be any entry's name.
BOOLEAN NameMatches(const CHAR8 *Name, const CHAR8 (&Field)[NAME_FIELD_SIZE]) {
  for (UINTN Index = 0; Index < NAME_FIELD_SIZE; Index++) {
    if (Name[Index] == '\0') {
      return Field[Index] == '\0';
    }
    if (Name[Index] != Field[Index]) {
      return FALSE;
    }
  }
  return FALSE;
}

} // namespace

EFI_STATUS FwCfgLookupFile(const CHAR8 *Name, UINT32 *Item, UINTN *Size) {
  if (!mFwCfgPresent) {
    return EFI_UNSUPPORTED;
  }
  FwCfgSelect(FW_CFG_FILE_DIR);
  UINT32 Count = SwapBytes32(FwCfgReadUint32());
  if (Count > MAX_DIRECTORY_ENTRIES) {
    return EFI_NOT_FOUND;
  }
  // Each entry is read whole, so that the next one starts where the loop expects it.
  for (UINT32 Index = 0; Index != Count; Index++) {
    UINT32 FileSize = FwCfgReadUint32();
    UINT16 Select = 0;
    FwCfgRead(sizeof(Select), &Select);
    UINT16 Reserved = 0;
    FwCfgRead(sizeof(Reserved), &Reserved);
    // The transport itself for the name: the device's presence was established above.
    CHAR8 FileName[NAME_FIELD_SIZE];
    FwCfgReadBytes(sizeof(FileName), FileName);
    if (NameMatches(Name, FileName)) {
      *Item = SwapBytes16(Select);
      *Size = SwapBytes32(FileSize);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}
