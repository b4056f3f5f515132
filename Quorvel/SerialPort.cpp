// SPDX-License-Identifier: BSD-2-Clause
// The first legacy serial port as the firmware left it: its line format and speed are the
// firmware's, and the firmware's console shares it. Single IN and OUT instructions reach it in
// every guest: the hypervisor sees them in a plain or SEV guest, the guest's own exception
// handler passes them on in an SEV-ES or TDX guest. Without a UART the line status reads all
// ones and the bytes go nowhere.
#include "Processor.h"
#include "ReportLine.h"
#include "Uart.h"

void SerialPortWrite(const CHAR8 *Bytes, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    while ((CpuIn8(UART_LSR) & UART_LSR_THRE) == 0) {
    }
    CpuOut8(UART_THR, static_cast<UINT8>(Bytes[Index]));
  }
}
