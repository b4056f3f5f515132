// SPDX-License-Identifier: BSD-2-Clause
// GetVbtData: follows ASLS to the OpRegion that Quorvel placed, picks the VBT by the OpRegion's
// version, and hands out a repaired copy in reserved pages below 4 GiB. The OpRegion is only
// read, and each of its fields once, so that a test and the use it guards see the same value;
// what the checksum pass and the caller rely on is read from the copy and checked there.
#include "GetVbtData.h"

#include "Igd.h"
#include "IgdOpRegion.h"
#include "Pages.h"
#include "VantrelGlobals.h"
#include "VantrelMessages.h"
#include "support/DebugOutput.h"
#include "support/DeviceAccess.h"
#include "support/MemoryPrimitives.h"

EFI_PHYSICAL_ADDRESS mVbtCopy;
UINTN mVbtCopyPages;

namespace {

// The signature as the message shows it: %s takes 16-bit text.
constexpr CHAR16 OPREGION_SIGNATURE16[] = u"IntelGraphicsMem";
constexpr UINTN OPREGION_MAILBOX4_VBT_SIZE_OFFSET = OPREGION_MAILBOX4_OFFSET + VBT_SIZE_OFFSET;
constexpr UINT64 MAX_ADDRESS = 0xFFFFFFFFFFFFFFFFULL;

struct VBT_SOURCE {
  EFI_PHYSICAL_ADDRESS Address; // the first byte to copy
  UINT64 Length;                // bytes to copy
  UINT64 CopySize;              // bytes of the copy, cleared before the copy is made
  BOOLEAN Raw;                  // the raw VBT, not the one in mailbox 4
};

template <typename T>
T ReadAt(EFI_PHYSICAL_ADDRESS Address) {
  T Value;
  CopyMem(&Value, reinterpret_cast<const VOID *>(Address), sizeof(Value));
  return Value;
}

// A header field of a VBT of Size bytes; a field that does not lie wholly inside reads 0.
template <typename T>
T VbtField(EFI_PHYSICAL_ADDRESS Vbt, UINT64 Size, UINTN Offset) {
  if (Offset + sizeof(T) > Size) {
    return 0;
  }
  return ReadAt<T>(Vbt + Offset);
}

// A VBT whose size field claims more bytes than its source holds; Limit is that source's count.
void ReportOversizedVbt(BOOLEAN Raw, UINT16 Size, UINT64 Limit) {
  if (DiagPrintEnabled()) {
    DiagPrint(DEBUG_LEVEL_ERROR, Raw ? MESSAGE_RAW_VBT_TOO_LARGE : MESSAGE_MAILBOX_VBT_TOO_LARGE,
              OPERATION_GET_VBT_DATA, Size, static_cast<UINT32>(Limit));
  }
}

EFI_STATUS ChooseMailboxVbt(EFI_PHYSICAL_ADDRESS OpRegion, VBT_SOURCE &Source) {
  UINT16 Size = ReadAt<UINT16>(OpRegion + OPREGION_MAILBOX4_VBT_SIZE_OFFSET);
  if (Size > OPREGION_MAILBOX4_SIZE) {
    ReportOversizedVbt(FALSE, Size, OPREGION_MAILBOX4_SIZE);
    return EFI_INVALID_PARAMETER;
  }
  Source = {OpRegion + OPREGION_MAILBOX4_OFFSET, Size, OPREGION_MAILBOX4_SIZE, FALSE};
  return EFI_SUCCESS;
}

// RVDA and RVDS come from the hypervisor: the range they name must lie inside the address
// space, and the VBT there must not claim more bytes than RVDS gives it.
EFI_STATUS ChooseRawVbt(EFI_PHYSICAL_ADDRESS OpRegion, UINT64 Rvda, UINT32 Rvds,
                        VBT_SOURCE &Source) {
  if (Rvda > MAX_ADDRESS - OpRegion || Rvds - 1 > MAX_ADDRESS - (OpRegion + Rvda)) {
    if (DiagPrintEnabled()) {
      DiagPrint(DEBUG_LEVEL_ERROR, MESSAGE_RAW_VBT_WRAPS, OPERATION_GET_VBT_DATA, Rvda, Rvds);
    }
    return EFI_INVALID_PARAMETER;
  }
  EFI_PHYSICAL_ADDRESS Raw = OpRegion + Rvda;
  UINT16 Size = VbtField<UINT16>(Raw, Rvds, VBT_SIZE_OFFSET);
  if (Size > Rvds) {
    ReportOversizedVbt(TRUE, Size, Rvds);
    return EFI_INVALID_PARAMETER;
  }
  Source = {Raw, Rvds, Rvds, TRUE};
  return EFI_SUCCESS;
}

// Version 2.0 OpRegions had no raw VBT; one that names one is a layout this driver refuses.
EFI_STATUS ChooseVbt(EFI_PHYSICAL_ADDRESS OpRegion, VBT_SOURCE &Source) {
  UINT32 Over = ReadAt<UINT32>(OpRegion + OPREGION_OVER_OFFSET);
  UINT32 Major = Over >> 24;
  UINT32 Minor = (Over >> 16) & 0xFF;
  if (Major < 2) {
    return ChooseMailboxVbt(OpRegion, Source);
  }
  UINT64 Rvda = ReadAt<UINT64>(OpRegion + OPREGION_RVDA_OFFSET);
  UINT32 Rvds = ReadAt<UINT32>(OpRegion + OPREGION_RVDS_OFFSET);
  BOOLEAN HasRawVbt = Rvda != 0 && Rvds != 0;
  if (Major == 2 && Minor == 0 && HasRawVbt) {
    if (DiagPrintEnabled()) {
      DiagPrint(DEBUG_LEVEL_ERROR, MESSAGE_UNSUPPORTED_VERSION, OPERATION_GET_VBT_DATA, Major,
                Minor, OPREGION_MAILBOX4_SIZE);
    }
    return EFI_UNSUPPORTED;
  }
  if (HasRawVbt) {
    return ChooseRawVbt(OpRegion, Rvda, Rvds, Source);
  }
  return ChooseMailboxVbt(OpRegion, Source);
}

// The status of FreePages is not examined: there is nothing better to do with the pages.
void ReleaseCopy() {
  if (mVbtCopy != 0) {
    gBS->FreePages(mVbtCopy, mVbtCopyPages);
  }
  mVbtCopy = 0;
  mVbtCopyPages = 0;
}

EFI_STATUS AllocateCopy(UINT64 CopySize) {
  UINTN Pages = BytesToPages(CopySize);
  // With AllocateMaxAddress the address argument carries the ceiling in and the pages out.
  mVbtCopy = IGD_MAX_ADDRESS;
  EFI_STATUS Status =
      gBS->AllocatePages(AllocateMaxAddress, EfiReservedMemoryType, Pages, &mVbtCopy);
  if (EfiError(Status)) {
    mVbtCopy = 0;
    mVbtCopyPages = 0;
    if (DiagPrintEnabled()) {
      DiagPrint(DEBUG_LEVEL_ERROR, MESSAGE_ALLOCATE_FAILED, OPERATION_GET_VBT_DATA, CopySize,
                Status);
    }
    return EFI_OUT_OF_RESOURCES;
  }
  mVbtCopyPages = Pages;
  return EFI_SUCCESS;
}

// Clears the new copy and fills it from the source. The VBT size that the checksum pass and the
// caller get is read once, from the copy, and must lie within the bytes copied: the OpRegion is
// guest memory that a hypervisor or device may have changed since ChooseVbt tested its size.
EFI_STATUS FillCopy(const VBT_SOURCE &Source, UINT16 &Size) {
  ZeroMem(reinterpret_cast<VOID *>(mVbtCopy), Source.CopySize);
  CopyMem(reinterpret_cast<VOID *>(mVbtCopy), reinterpret_cast<const VOID *>(Source.Address),
          Source.Length);
  Size = VbtField<UINT16>(mVbtCopy, Source.CopySize, VBT_SIZE_OFFSET);
  if (Size > Source.Length) {
    ReportOversizedVbt(Source.Raw, Size, Source.Length);
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

// Makes the first Size bytes sum to 0 modulo 256; a checksum byte outside the copy is left
// alone.
void RepairChecksum(UINT8 *Copy, UINT64 CopySize, UINT16 Size) {
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Sum = static_cast<UINT8>(Sum + Copy[Index]);
  }
  if (VBT_CHECKSUM_OFFSET < CopySize) {
    Copy[VBT_CHECKSUM_OFFSET] = static_cast<UINT8>(Copy[VBT_CHECKSUM_OFFSET] - Sum);
  }
}

// The BDB version of the closing message, when the BDB header's version lies inside the copy.
UINT16 BdbVersionOf(EFI_PHYSICAL_ADDRESS Copy, UINT64 CopySize) {
  UINT64 BdbOffset = VbtField<UINT32>(Copy, CopySize, VBT_BDB_OFFSET_OFFSET);
  if (BdbOffset + BDB_VERSION_OFFSET + sizeof(UINT16) > CopySize) {
    return 0;
  }
  return ReadAt<UINT16>(Copy + BdbOffset + BDB_VERSION_OFFSET);
}

} // namespace

EFI_STATUS EFIAPI GetVbtData(EFI_PHYSICAL_ADDRESS *VbtAddress, UINT32 *VbtSize) {
  EFI_PHYSICAL_ADDRESS OpRegion =
      PciConfigRead32(IGD_BUS, IGD_DEVICE, IGD_FUNCTION, IGD_ASLS_OFFSET);
  if (OpRegion == 0) {
    return EFI_UNSUPPORTED;
  }
  // All ones is what a read gives where no device answers: no OpRegion, and the 16 bytes of a
  // signature read there would cross 4 GiB.
  if (OpRegion == IGD_NO_DEVICE_ASLS) {
    if (DiagPrintEnabled()) {
      DiagPrint(DEBUG_LEVEL_ERROR, MESSAGE_NO_DEVICE, OPERATION_GET_VBT_DATA);
    }
    return EFI_UNSUPPORTED;
  }
  if (CompareMem(reinterpret_cast<const VOID *>(OpRegion), OPREGION_SIGNATURE,
                 OPREGION_SIGNATURE_SIZE) != 0) {
    if (DiagPrintEnabled()) {
      DiagPrint(DEBUG_LEVEL_ERROR, MESSAGE_INVALID_SIGNATURE, OPERATION_GET_VBT_DATA,
                OPREGION_SIGNATURE16);
    }
    return EFI_INVALID_PARAMETER;
  }
  VBT_SOURCE Source;
  EFI_STATUS Status = ChooseVbt(OpRegion, Source);
  if (EfiError(Status)) {
    return Status;
  }
  ReleaseCopy();
  Status = AllocateCopy(Source.CopySize);
  if (EfiError(Status)) {
    return Status;
  }
  UINT16 Size;
  Status = FillCopy(Source, Size);
  if (EfiError(Status)) {
    ReleaseCopy();
    return Status;
  }
  RepairChecksum(reinterpret_cast<UINT8 *>(mVbtCopy), Source.CopySize, Size);
  *VbtAddress = mVbtCopy;
  *VbtSize = Size;
  if (DiagPrintEnabled()) {
    DiagPrint(DEBUG_LEVEL_INFO, MESSAGE_VBT_HANDED_OUT, OPERATION_GET_VBT_DATA,
              BdbVersionOf(mVbtCopy, Source.CopySize), Size);
  }
  return EFI_SUCCESS;
}
