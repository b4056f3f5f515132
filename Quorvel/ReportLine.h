// Quorvel's report: one line of 8-bit text per event on the first serial port, in the form
// "brivok Quorvel <operation>: <message>" and ended by CR LF.
#pragma once

#include "Uefi/Types.h"

// Sends Length bytes to the UART at 0x3F8 as the firmware set it up, each once the transmitter
// holding register is empty.
void SerialPortWrite(const CHAR8 *Bytes, UINTN Length);

// One line under construction, on the stack. Text beyond the buffer is dropped; the line end
// is always sent.
class ReportLine {
public:
  explicit ReportLine(const CHAR8 *Operation);
  ReportLine(const ReportLine &) = delete;
  ReportLine &operator=(const ReportLine &) = delete;

  ReportLine &Text(const CHAR8 *Text);
  // "0x" and the value's hexadecimal digits, upper case, without leading zeros.
  ReportLine &Hex(UINT64 Value);
  // Exactly Count lower-case hexadecimal digits of the value, as lspci writes PCI addresses and
  // IDs.
  ReportLine &Digits(UINT64 Value, UINTN Count);
  ReportLine &Decimal(UINT64 Value);
  // A failed service's status, as its number without the error bit.
  ReportLine &Status(EFI_STATUS Status);
  // Appends CR LF and sends the line.
  void Send();

private:
  static constexpr UINTN kTextRoom = 158; // the longest line has 124 characters
  void Put(CHAR8 Character);

  CHAR8 Buffer_[kTextRoom + 2];
  UINTN Length_ = 0;
};
