// SPDX-License-Identifier: BSD-2-Clause
// Every fixed wording that Vantrel writes to the serial port: the message formats, the assertion
// line and the description of each check.
//
// These texts are an output contract. The README, the user guide, the e2e runner and the tests
// hold them to the letter, and users search their logs for them: a change here changes what
// every one of those promises. The descriptions of the checks are spelled as the C expressions
// that firmware of this kind has always printed, ((void *) 0) and PCD names included, so that
// logs read the same as the ones users already know.
#pragma once

#include "Uefi/Types.h"

// The %a of every message: the operation that writes it.
constexpr const CHAR8 *OPERATION_GET_VBT_DATA = "GetVbtData";

// GetVbtData's results (DEBUG_LEVEL_INFO for the first, DEBUG_LEVEL_ERROR for the others).
constexpr const CHAR8 *MESSAGE_VBT_HANDED_OUT = "brivok Vantrel %a: VBT Version %d size 0x%x\n";
constexpr const CHAR8 *MESSAGE_NO_DEVICE = "brivok Vantrel %a: No device answers at 00:02.0\n";
constexpr const CHAR8 *MESSAGE_INVALID_SIGNATURE =
    "brivok Vantrel %a: Invalid OpRegion signature, expect %s\n";
constexpr const CHAR8 *MESSAGE_MAILBOX_VBT_TOO_LARGE =
    "brivok Vantrel %a: VBT Header reports larger size (0x%x) than OpRegion VBT Mailbox (0x%x)\n";
constexpr const CHAR8 *MESSAGE_RAW_VBT_TOO_LARGE =
    "brivok Vantrel %a: VBT Header reports larger size (0x%x) than OpRegion raw VBT (0x%x)\n";
constexpr const CHAR8 *MESSAGE_RAW_VBT_WRAPS =
    "brivok Vantrel %a: Raw VBT at offset 0x%lx size 0x%x passes the end of the address space\n";
constexpr const CHAR8 *MESSAGE_UNSUPPORTED_VERSION =
    "brivok Vantrel %a: Unsupported OpRegion version %d.%d with VBT larger than 0x%x\n";
constexpr const CHAR8 *MESSAGE_ALLOCATE_FAILED =
    "brivok Vantrel %a: AllocatePages failed for VBT size 0x%x status %d\n";

// The device access layer's one message: TDG.VP.INFO refused, with its status.
constexpr const CHAR8 *MESSAGE_TDINFO_FAILED = "Failed call TDCALL_TDINFO. %llx\n";

// The status assertion's first line, which names the status before the check reports itself.
constexpr const CHAR8 *MESSAGE_STATUS_ASSERTION = "\nASSERT_EFI_ERROR (Status = %r)\n";

// The line of a failed check: module name, source file, line, description.
constexpr const CHAR8 *ASSERT_LINE_FORMAT = "ASSERT [%a] %a(%d): %a\n";
constexpr const CHAR8 *ASSERT_MODULE_NAME = "Vantrel";

// The checks of the entry.
constexpr const CHAR8 *CHECK_IMAGE_HANDLE = "gImageHandle != ((void *) 0)";
constexpr const CHAR8 *CHECK_SYSTEM_TABLE = "gST != ((void *) 0)";
constexpr const CHAR8 *CHECK_BOOT_SERVICES = "gBS != ((void *) 0)";
constexpr const CHAR8 *CHECK_RUNTIME_SERVICES = "gRT != ((void *) 0)";
// The checks of the configuration database lookup: the status assertion, then the pointer.
constexpr const CHAR8 *CHECK_STATUS_NOT_ERROR = "!(((INTN)(RETURN_STATUS)(Status)) < 0)";
constexpr const CHAR8 *CHECK_PCD = "mPcd != ((void *) 0)";

// The checks of the memory primitives.
constexpr const CHAR8 *CHECK_COPY_DESTINATION_RANGE =
    "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)DestinationBuffer)";
constexpr const CHAR8 *CHECK_SOURCE_RANGE =
    "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)SourceBuffer)";
constexpr const CHAR8 *CHECK_ZERO_BUFFER = "Buffer != ((void *) 0)";
constexpr const CHAR8 *CHECK_ZERO_RANGE = "Length <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer + 1)";
constexpr const CHAR8 *CHECK_COMPARE_DESTINATION = "DestinationBuffer != ((void *) 0)";

// The checks of the text output: the length count of every message and assertion line, and the
// print engine's arguments.
constexpr const CHAR8 *CHECK_TEXT_LENGTH =
    "Length < _gPcd_FixedAtBuild_PcdMaximumAsciiStringLength";
constexpr const CHAR8 *CHECK_FORMAT_BUFFER = "(Buffer != ((void *) 0))";
constexpr const CHAR8 *CHECK_FORMAT = "(Format != ((void *) 0))";
constexpr const CHAR8 *CHECK_FORMAT_LENGTH =
    "(AsciiStrnLenS (Format, (_gPcd_FixedAtBuild_PcdMaximumAsciiStringLength) + 1) <= "
    "(_gPcd_FixedAtBuild_PcdMaximumAsciiStringLength))";
