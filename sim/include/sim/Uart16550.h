// SPDX-License-Identifier: BSD-2-Clause
// A 16550-compatible UART on the first legacy serial port: the line control register with its
// divisor-latch access bit, the divisor latch, the transmitter holding register and the line
// status register. Transmitted bytes collect as text. The transmitter can be made busy: the
// line status then reports the holding register full for a number of reads before each byte.
#pragma once

#include "sim/PortBus.h"

#include <string>
#include <vector>

namespace sim {

class Uart16550 : public PortDevice {
public:
  static constexpr UINT16 kBase = 0x3F8;
  static constexpr UINT16 kPortCount = 8;
  static constexpr UINT16 kThrOrDll = kBase + 0; // THR when DLAB = 0, DLL when DLAB = 1
  static constexpr UINT16 kIerOrDlm = kBase + 1; // IER when DLAB = 0, DLM when DLAB = 1
  static constexpr UINT16 kLcr = kBase + 3;
  static constexpr UINT16 kLsr = kBase + 5;
  static constexpr UINT8 kLcrDlab = 0x80;
  static constexpr UINT8 kLsrThre = 0x20; // transmitter holding register empty
  static constexpr UINT8 kLsrTemt = 0x40; // transmitter empty

  explicit Uart16550(PortBus &Bus);
  ~Uart16550() override;

  // Each byte written to THR is preceded by Reads line-status reads that show THR full.
  void SetBusyReads(unsigned Reads) { BusyReads_ = Reads; }

  const std::string &Text() const { return Text_; }
  void ClearText() { Text_.clear(); }
  UINT8 LineControl() const { return Lcr_; }
  UINT16 Divisor() const { return Divisor_; }
  // Line-status reads that found THR full, over the device's life.
  unsigned BusyReadsSeen() const { return BusyReadsSeen_; }
  // Bytes written to THR while the line status still showed it full; a 16550 without FIFO
  // would lose them.
  unsigned Overruns() const { return Overruns_; }

  UINT32 PortRead(UINT16 Port, UINT8 Width) override;
  void PortWrite(UINT16 Port, UINT8 Width, UINT32 Value) override;

private:
  UINT8 LineStatus();

  PortBus &Bus_;
  std::string Text_;
  UINT8 Lcr_ = 0x03;
  UINT8 Ier_ = 0;
  UINT16 Divisor_ = 12; // 9600 baud after reset
  unsigned BusyReads_ = 0;
  unsigned BusyLeft_ = 0;
  unsigned BusyReadsSeen_ = 0;
  unsigned Overruns_ = 0;
};

} // namespace sim
