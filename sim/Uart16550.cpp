// SPDX-License-Identifier: BSD-2-Clause
#include "sim/Uart16550.h"

namespace sim {

// Models the serial port's transmit side: written characters collect in Text_, and after each one
// the line status reads busy for a set number of polls.
Uart16550::Uart16550(PortBus &Bus) : Bus_(Bus) {
  Bus_.Attach(kBase, kPortCount, *this);
}

Uart16550::~Uart16550() {
  Bus_.Detach(*this);
}

UINT8 Uart16550::LineStatus() {
  // With BusyReads_ at 2, two status reads after a character return 0 and the third reports ready.
  if (BusyLeft_ > 0) {
    BusyLeft_--;
    BusyReadsSeen_++;
    return 0;
  }
  return kLsrThre | kLsrTemt;
}

UINT32 Uart16550::PortRead(UINT16 Port, UINT8 Width) {
  (void)Width;
  bool Dlab = (Lcr_ & kLcrDlab) != 0;
  switch (Port) {
  case kThrOrDll:
    return Dlab ? (Divisor_ & 0xFF) : 0; // no received data
  case kIerOrDlm:
    return Dlab ? (Divisor_ >> 8) : Ier_;
  case kLcr:
    return Lcr_;
  case kLsr:
    return LineStatus();
  default:
    return 0;
  }
}

void Uart16550::PortWrite(UINT16 Port, UINT8 Width, UINT32 Value) {
  (void)Width;
  UINT8 Byte = static_cast<UINT8>(Value);
  bool Dlab = (Lcr_ & kLcrDlab) != 0;
  switch (Port) {
  case kThrOrDll:
    // While DLAB is set in the line control register, the first two ports hold the divisor's low
    // and high bytes.
    if (Dlab) {
      Divisor_ = static_cast<UINT16>((Divisor_ & 0xFF00) | Byte);
      return;
    }
    // Writing while still busy is counted, but the character is kept.
    if (BusyLeft_ > 0) {
      Overruns_++;
    }
    Text_.push_back(static_cast<char>(Byte));
    BusyLeft_ = BusyReads_;
    return;
  case kIerOrDlm:
    if (Dlab) {
      Divisor_ = static_cast<UINT16>((Divisor_ & 0x00FF) | (Byte << 8));
    } else {
      Ier_ = Byte;
    }
    return;
  case kLcr:
    Lcr_ = Byte;
    return;
  default:
    return;
  }
}

} // namespace sim
