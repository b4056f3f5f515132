// SPDX-License-Identifier: BSD-2-Clause
#include "VolumeFiles.h"

#include "Protocol/LoadedImage.h"

namespace e2e {
namespace {

// Finds the volume that an image was loaded from and reads whole files from it into pool memory.
// OpenOwnVolume yields the root directory that ReadWholeFile needs; ReadWholeFile then sizes the
// file, allocates a buffer and fills it. Each step runs only if the status so far is good, and the
// first error is what the caller gets.
EFI_STATUS FileSize(EFI_FILE_PROTOCOL *File, UINT64 *Size) {
  EFI_STATUS Status = File->SetPosition(File, EFI_FILE_POSITION_END);
  if (!EfiError(Status)) {
    Status = File->GetPosition(File, Size);
  }
  if (!EfiError(Status)) {
    // ReadAll starts at the current position; without this rewind its first read would be at the
    // end of the file and deliver nothing.
    Status = File->SetPosition(File, 0);
  }
  return Status;
}

// Read may deliver less than asked for, so it is repeated until the file is in.
EFI_STATUS ReadAll(EFI_FILE_PROTOCOL *File, UINT8 *Buffer, UINTN Size) {
  UINTN Done = 0;
  while (Done < Size) {
    // Read takes the room left in Chunk and returns the bytes delivered: of 10000, a first read of
    // 4096 leaves 5904 to ask for.
    UINTN Chunk = Size - Done;
    EFI_STATUS Status = File->Read(File, &Chunk, Buffer + Done);
    if (EfiError(Status)) {
      return Status;
    }
    // The file ended before Size bytes came; without this exit the loop would never finish.
    if (Chunk == 0) {
      return EFI_DEVICE_ERROR;
    }
    Done += Chunk;
  }
  return EFI_SUCCESS;
}

} // namespace

EFI_STATUS OpenOwnVolume(EFI_BOOT_SERVICES *BootServices, EFI_HANDLE ImageHandle,
                         EFI_FILE_PROTOCOL **Root) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  EFI_STATUS Status = BootServices->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid,
                                                   reinterpret_cast<VOID **>(&LoadedImage));
  if (EfiError(Status)) {
    return Status;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  Status =
      BootServices->HandleProtocol(LoadedImage->DeviceHandle, &gEfiSimpleFileSystemProtocolGuid,
                                   reinterpret_cast<VOID **>(&FileSystem));
  if (EfiError(Status)) {
    return Status;
  }
  return FileSystem->OpenVolume(FileSystem, Root);
}

EFI_STATUS ReadWholeFile(EFI_BOOT_SERVICES *BootServices, EFI_FILE_PROTOCOL *Root,
                         const CHAR16 *Path, FILE_BYTES *File) {
  EFI_FILE_PROTOCOL *Handle = nullptr;
  EFI_STATUS Status = Root->Open(Root, &Handle, Path, EFI_FILE_MODE_READ, 0);
  if (EfiError(Status)) {
    return Status;
  }
  UINT64 Size = 0;
  Status = FileSize(Handle, &Size);
  VOID *Buffer = nullptr;
  if (!EfiError(Status)) {
    // One spare byte, so that an empty file still has a buffer.
    Status = BootServices->AllocatePool(EfiLoaderData, Size + 1, &Buffer);
  }
  if (!EfiError(Status)) {
    Status = ReadAll(Handle, static_cast<UINT8 *>(Buffer), Size);
  }
  // Reached on success and failure alike, so an opened handle is closed on both.
  Handle->Close(Handle);
  // The caller's File is written only when the whole file is in; on an error it stays as it was.
  if (!EfiError(Status)) {
    File->Bytes = static_cast<UINT8 *>(Buffer);
    File->Size = Size;
  }
  return Status;
}

} // namespace e2e
