// SPDX-License-Identifier: BSD-2-Clause
// The first legacy serial port as the firmware left it: its line format and speed are the
// firmware's, and the firmware's console shares it. Without a UART the line status reads all
// ones and the bytes go nowhere.
//
// Quorvel reaches every port, this one as fw_cfg's, with the processor's port instructions: in
// a plain or SEV guest the hypervisor sees them (fwcfg/PortString.cpp tells when string input
// is unrolled); in an SEV-ES guest they rely on the firmware's #VC handler, and in a TDX guest
// on its #VE handler, to ask the hypervisor for the access.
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
