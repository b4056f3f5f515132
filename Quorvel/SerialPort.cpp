// The first legacy serial port as the firmware left it: its line format and speed are the
// firmware's, and the firmware's console shares it. Single IN and OUT instructions reach it in
// every guest: the hypervisor sees them in a plain or SEV guest, the guest's own exception
// handler passes them on in an SEV-ES or TDX guest. Without a UART the line status reads all
// ones and the bytes go nowhere.
#include "Processor.h"
#include "ReportLine.h"

namespace {

constexpr UINT16 UART_BASE = 0x3F8;
constexpr UINT16 UART_THR = UART_BASE + 0; // transmitter holding register
constexpr UINT16 UART_LSR = UART_BASE + 5; // line status register
constexpr UINT8 UART_LSR_THRE = 0x20;      // transmitter holding register empty

} // namespace

void SerialPortWrite(const CHAR8 *Bytes, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    while ((CpuIn8(UART_LSR) & UART_LSR_THRE) == 0) {
    }
    CpuOut8(UART_THR, static_cast<UINT8>(Bytes[Index]));
  }
}
