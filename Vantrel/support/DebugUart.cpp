// SPDX-License-Identifier: BSD-2-Clause
// The first legacy serial port, one byte whenever the transmitter holding register is empty;
// the FIFO control register is left as the firmware set it. Nothing probes for the UART;
// without one the bytes go nowhere.
//
// Quorvel writes to the same port without programming it, and the firmware's console shares it.
// Both drivers' lines are 8-bit text: the 8 data bits and no parity set here carry every byte
// of them, so Quorvel's lines sent after this set-up arrive intact; the two stop bits only
// lengthen the idle time between bytes, which a receiver set for one stop bit accepts. QEMU's
// UART hands each byte to its back end whatever the speed and format.
#include "support/DebugOutput.h"
#include "support/DeviceAccess.h"

#include "Uart.h"

namespace {

constexpr UINT8 UART_LCR_8_DATA_2_STOP = 0x07; // 8 data bits, two stop bits, no parity
// 115,200 baud from the standard 1.8432 MHz clock.
constexpr UINT16 UART_DIVISOR = 1;

} // namespace

void DebugUartInit(void) {
  PortOut8(UART_LCR, UART_LCR_DLAB | UART_LCR_8_DATA_2_STOP);
  PortOut8(UART_DLM, static_cast<UINT8>(UART_DIVISOR >> 8));
  PortOut8(UART_THR, static_cast<UINT8>(UART_DIVISOR & 0xFF));
  PortOut8(UART_LCR, UART_LCR_8_DATA_2_STOP);
}

UINTN DebugUartWrite(const UINT8 *Buffer, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    while ((PortIn8(UART_LSR) & UART_LSR_THRE) == 0) {
    }
    PortOut8(UART_THR, Buffer[Index]);
  }
  return Length;
}
