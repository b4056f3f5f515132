// SPDX-License-Identifier: BSD-2-Clause
// The 16550 UART of the first legacy serial port as both drivers write to it: the registers at
// its I/O base and the bits they use. Vantrel sets the line format and speed itself; Quorvel
// keeps the firmware's.
#pragma once

#include "Uefi/Types.h"

constexpr UINT16 UART_BASE = 0x3F8;
constexpr UINT16 UART_THR = UART_BASE + 0; // transmitter holding register; DLL while DLAB is set
constexpr UINT16 UART_DLM = UART_BASE + 1; // while DLAB is set
constexpr UINT16 UART_LCR = UART_BASE + 3; // line control register
constexpr UINT16 UART_LSR = UART_BASE + 5; // line status register

constexpr UINT8 UART_LCR_DLAB = 0x80; // divisor latch access
constexpr UINT8 UART_LSR_THRE = 0x20; // transmitter holding register empty
