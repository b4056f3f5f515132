// SPDX-License-Identifier: BSD-2-Clause
// Quorvel's client of QEMU's firmware configuration device: detection, item selection, reads
// through the data port or by DMA, and the file directory lookup.
#pragma once

#include "Uefi/Uefi.h"

// I/O ports of the device.
constexpr UINT16 FW_CFG_PORT_SELECTOR = 0x510;
constexpr UINT16 FW_CFG_PORT_DATA = 0x511;
constexpr UINT16 FW_CFG_PORT_DMA_ADDRESS_HIGH = 0x514;
constexpr UINT16 FW_CFG_PORT_DMA_ADDRESS_LOW = 0x518; // writing it starts the transfer

// Fixed items.
constexpr UINT32 FW_CFG_SIGNATURE = 0x0000;
constexpr UINT32 FW_CFG_ID = 0x0001;
constexpr UINT32 FW_CFG_FILE_DIR = 0x0019;

constexpr UINT32 FW_CFG_SIGNATURE_QEMU = 0x554D4551; // "QEMU" read little-endian
constexpr UINT32 FW_CFG_VERSION_DMA = 1u << 1;

// The largest transfer one DMA record can describe: its length field has 32 bits.
constexpr UINTN FW_CFG_DMA_MAX_LENGTH = 0xFFFFFFFF;

void FwCfgProbe(void);
void FwCfgSelect(UINT32 Item);
void FwCfgRead(UINTN Size, VOID *Buffer);
void FwCfgReadBytes(UINTN Size, VOID *Buffer);
UINT32 FwCfgReadUint32(void);
EFI_STATUS FwCfgLookupFile(const CHAR8 *Name, UINT32 *Item, UINTN *Size);

void FwCfgDmaRead(UINTN Size, VOID *Buffer);
BOOLEAN SevGuestActive(void);
// Halts the machine: spins until an attached debugger ends the loop.
void DeadStop(void);

void PortInString8(UINT16 Port, UINTN Count, UINT8 *Buffer);
UINT32 StringIoUnrollNeeded(void);
