// SPDX-License-Identifier: BSD-2-Clause
// What the runner told the application to expect, from "\e2e\expect.txt": one "key value"
// pair per line, values in hexadecimal with 0x or as a word.
//   drivers load      load Quorvel.efi and Vantrel.efi from the volume (the default)
//   drivers rom       the firmware loaded both from an option ROM already
//   drivers none      load and check nothing, only say whether VANTREL_PROTOCOL is there
//                     (the timed boots of bench/run)
//   drivers time      time the images' loads and starts and Quorvel's arrival handler with
//                     the empty driver's images beside them (bench/run's cost inside the
//                     firmware)
//   repetitions 0x... the samples of each timed series (time mode only; 0x33, 51, unless told)
//   quorvel 0x...     the status Quorvel's entry must return (load mode only)
//   getvbtdata 0x...  the status GetVbtData must answer on this machine
//   linux check       after the checks, boot \linux\vmlinuz and hand it the placements
//   linux control     the same with addresses the drivers did not place, which it must refuse
//   secureboot on     the firmware must enforce Secure Boot (the default: not checked)
//   refuse NAME       \sb\NAME must be refused by LoadImage and leave nothing behind; in
//                     the order given, before the drivers are loaded
//   rom-device 0x...  the device number (bus 0, function 0) whose option ROM holds the images
//   rom-slot verify   the next EFI image of that ROM, loaded from its slot's bytes, must load
//   rom-slot refuse   ... must be refused and leave nothing behind
//   igd-device 0x... the device ID of the IGD the application plays at 00:02.0 (0x3E92)
//   igd-class 0x...  its class code (0x030000)
//   bdsm-register 0x5C or 0xC0  the register that must take its stolen-memory base (0x5C)
//   watch-rom on     watch the images loaded from rom-device's ROM: their PCI I/O calls on the
//                    played devices and their protocol lookups show as "call:" lines
//   connect-igd 0x...  connect the played IGD's handle once it has ASLS (ConnectController,
//                    every driver): the status the firmware must answer, or "any"
//   vantrel absent   no VANTREL_PROTOCOL may be found (the ROM holds no Vantrel)
//   vbt-standin on   a device at the real 00:02.0 stands in for the IGD's configuration space:
//                    give it the played IGD's ASLS before GetVbtData is called
// The fw_cfg files themselves lie beside it as "opregion.bin" and "bdsm-size.bin" when the
// VM was given them.
#pragma once

#include "Uefi/Uefi.h"
#include "VolumeFiles.h"

namespace e2e {

constexpr UINT32 DRIVERS_LOAD = 0;
constexpr UINT32 DRIVERS_ROM = 1;
constexpr UINT32 DRIVERS_NONE = 2;
constexpr UINT32 DRIVERS_TIME = 3;

constexpr UINT32 LINUX_NONE = 0;
constexpr UINT32 LINUX_CHECK = 1;
constexpr UINT32 LINUX_CONTROL = 2;

constexpr UINTN MAX_REFUSED_FILES = 8;
// connect-igd any: whatever ConnectController answers is only reported.
constexpr EFI_STATUS CONNECT_STATUS_ANY = ~EFI_STATUS{0};
constexpr UINTN MAX_ROM_SLOTS = 8;

// A word of the expectations text, which stays in memory for the whole run.
struct WORD {
  const UINT8 *Text;
  UINTN Length;
};

struct EXPECTATIONS {
  UINT32 Drivers;
  EFI_STATUS QuorvelStatus;
  EFI_STATUS GetVbtDataStatus;
  UINT32 Linux;
  BOOLEAN HasOpRegion;
  FILE_BYTES OpRegion;
  BOOLEAN HasBdsmSize;
  UINT64 BdsmSize; // the file's 8 bytes, least significant first
  UINT64 IgdDeviceId = 0x3E92;
  UINT64 IgdClassCode = 0x030000;
  UINT64 BdsmRegister = 0x5C;
  UINT64 Repetitions = 51;
  BOOLEAN SecureBoot;
  BOOLEAN VbtStandIn;
  BOOLEAN WatchRom;
  BOOLEAN ConnectIgd;
  EFI_STATUS ConnectStatus;
  BOOLEAN VantrelAbsent;
  WORD Refused[MAX_REFUSED_FILES];
  UINTN RefusedCount;
  UINT64 RomDevice;
  BOOLEAN RomSlotVerifies[MAX_ROM_SLOTS];
  UINTN RomSlotCount;
};

// FALSE when the text holds a line it does not understand.
bool ParseExpectations(const FILE_BYTES &Text, EXPECTATIONS *Expected);

} // namespace e2e
