// SPDX-License-Identifier: BSD-2-Clause
// Quorvel's report lines: 8-bit text on the first serial port, in the form
// "brivok Quorvel <operation>: <message>" and ended by CR LF. What the lines say is
// QuorvelReport's.
#pragma once

#include "Uefi/Types.h"

// Sends Length bytes to the UART at 0x3F8 as the firmware set it up, each once the transmitter
// holding register is empty.
void SerialPortWrite(const CHAR8 *Bytes, UINTN Length);

// One line under construction, on the stack. Text beyond the buffer is dropped; the line end
// is always sent.
class REPORT_LINE {
public:
  // Begins the line with "brivok Quorvel ", the operation's name and ": ".
  explicit REPORT_LINE(const CHAR8 *Operation);
  REPORT_LINE(const REPORT_LINE &) = delete;
  REPORT_LINE &operator=(const REPORT_LINE &) = delete;

  REPORT_LINE &Text(const CHAR8 *Text);
  // "0x" and the value's hexadecimal digits, upper case, without leading zeros.
  REPORT_LINE &Hex(UINT64 Value);
  // Exactly Count lower-case hexadecimal digits of the value, as lspci writes PCI addresses and
  // IDs.
  REPORT_LINE &Digits(UINT64 Value, UINTN Count);
  REPORT_LINE &Decimal(UINT64 Value);
  // A failed service's status, as its number without the error bit.
  REPORT_LINE &Status(EFI_STATUS Status);
  // Appends CR LF and sends the line.
  void Send();

private:
  static constexpr UINTN TEXT_ROOM = 158; // the longest line has 124 characters
  void Put(CHAR8 Character);
  // The low Count digits of the value from the set of 16, zeros beyond the 16th.
  REPORT_LINE &PutDigits(UINT64 Value, UINTN Count, const CHAR8 *Set);

  CHAR8 Buffer[TEXT_ROOM + 2]; // the text and its CR LF
  UINTN Length = 0;
};
