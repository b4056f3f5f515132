// SPDX-License-Identifier: BSD-2-Clause
// EFI_DEVICE_PATH_PROTOCOL: where a device sits, as a packed list of nodes closed by an end
// node. The test application gives its played IGD a path of its own: an ACPI PCI root and a
// PCI node, the node layouts the UEFI standard fixes.
#pragma once

#include "Uefi/Uefi.h"

inline constexpr EFI_GUID gEfiDevicePathProtocolGuid = {
    0x09576e91, 0x6d3f, 0x11d2, {0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  UINT8 Length[2]; // the node's bytes, this header included, least significant first
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);

constexpr UINT8 HARDWARE_DEVICE_PATH = 0x01;
constexpr UINT8 HW_PCI_DP = 0x01;
constexpr UINT8 ACPI_DEVICE_PATH = 0x02;
constexpr UINT8 ACPI_DP = 0x01;
constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7F;
constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;

// PNP0A03, a PCI root bridge, in the compressed EISA form ACPI nodes carry.
constexpr UINT32 EISA_PNP_ID_PCI_ROOT = 0x0A0341D0;

struct ACPI_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
} __attribute__((packed));
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12);

struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Function;
  UINT8 Device;
};
static_assert(sizeof(PCI_DEVICE_PATH) == 6);
