// SPDX-License-Identifier: BSD-2-Clause
// What the drivers of a ROM do, as the application sees it: every call into the played
// devices' PCI I/O members and every protocol lookup through the boot services whose return
// address lies inside a watched image, one "call:" line each on the debug console. The lines
// are bounded; the closing count says how many more there were.
#pragma once

#include "Report.h"

namespace e2e {

constexpr UINTN MAX_WATCHED_IMAGES = 8;
constexpr UINTN MAX_CALL_LINES = 160;

// Watches [Base, Base + Size); returns FALSE when no more images can be watched.
bool WatchImage(UINT64 Base, UINT64 Size);

// TRUE when ReturnAddress lies in a watched image.
bool IsWatchedCaller(const VOID *ReturnAddress);

// Opens the line "call: image N What" when ReturnAddress lies in watched image N and the log
// has room; FALSE otherwise, and nothing is written.
bool BeginDriverCall(const VOID *ReturnAddress, const char *What);

// Closes a line that BeginDriverCall opened: " = STATUS".
void EndDriverCall(EFI_STATUS Status);

// "info: N more calls from watched images were not shown", when there were.
void ReportUnshownCalls();

// Hooks the boot services' protocol lookups (LocateProtocol, HandleProtocol, OpenProtocol,
// CloseProtocol, LocateHandleBuffer) for the rest of the boot.
void HookProtocolLookups(EFI_BOOT_SERVICES *BootServices);

// GUIDs the lines name by their protocol's name; others show in the usual text form.
void PutGuid(const EFI_GUID &Guid);

} // namespace e2e
