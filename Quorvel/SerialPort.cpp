// SPDX-License-Identifier: BSD-2-Clause
// The first legacy serial port as the firmware left it: its line format and speed are the
// firmware's, and the firmware's console shares it. Without a UART the line status reads all
// ones and the bytes go nowhere.
//
// Vantrel programs the same port (115,200 baud, 8 data bits, two stop bits), and either driver
// may write first. Quorvel never touches the line settings, so it cannot spoil Vantrel's nor the
// firmware's console; its lines go out in whichever set-up is in force, and Vantrel's carries
// every 8-bit byte (DebugUart.cpp tells why its two stop bits harm no receiver). Each driver
// sends a whole line, byte after byte, before it returns, and both run on the one boot
// processor, so their lines never interleave.
//
// Quorvel reaches every port, this one as fw_cfg's, with the processor's port instructions: in
// a plain or SEV guest the hypervisor sees them (fwcfg/PortString.cpp tells when string input
// is unrolled); in an SEV-ES guest they rely on the firmware's #VC handler to ask the hypervisor
// for the access. (Quorvel is made for plain and SEV guests; in a TDX guest, whose private
// memory its fw_cfg DMA cannot reach, these single port accesses still pass through the
// firmware's #VE handler, so its lines still tell what went wrong.)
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
