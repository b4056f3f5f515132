// SPDX-License-Identifier: BSD-2-Clause
// A PCI I/O protocol instance that plays a PCI function: 256 bytes of configuration space
// behind Pci.Read and Pci.Write, a fixed location, and a log of every configuration write, so
// that a test sees exactly what a driver did to the device.
#pragma once

#include "Protocol/PciIo.h"

namespace e2e {

struct CONFIG_WRITE {
  EFI_PCI_IO_PROTOCOL_WIDTH Width;
  UINT32 Offset;
  UINTN Count;
  UINT64 Value; // the first element written
};

constexpr UINTN PLAYED_CONFIG_SIZE = 256;
constexpr UINTN PLAYED_WRITE_LOG_SIZE = 8;

struct PLAYED_DEVICE_SPEC {
  const char *Name;
  UINT16 VendorId;
  UINT16 DeviceId;
  UINT8 BaseClass;
  UINT8 SubClass;
  UINT8 ProgIf;
  UINTN Segment, Bus, Device, Function;
};

struct PLAYED_PCI_DEVICE {
  // First, so that the instance pointer a driver is handed is the device's own address.
  EFI_PCI_IO_PROTOCOL PciIo;
  PLAYED_DEVICE_SPEC Spec;
  UINT8 Config[PLAYED_CONFIG_SIZE];
  CONFIG_WRITE Writes[PLAYED_WRITE_LOG_SIZE];
  UINTN WriteCount; // every write, also those past the log's end
  EFI_HANDLE Handle;
};

// Fills Device from Spec; members that a configuration-space user never needs answer
// EFI_UNSUPPORTED instead of being null.
void InitPlayedDevice(PLAYED_PCI_DEVICE *Device, const PLAYED_DEVICE_SPEC &Spec);

// Count devices in one pool allocation, which is never freed: an installed instance must stay
// valid memory for the rest of the boot.
EFI_STATUS AllocatePlayedDevices(EFI_BOOT_SERVICES *BootServices, UINTN Count,
                                 PLAYED_PCI_DEVICE **Devices);

// Installs the instance on a new handle; protocol notifications run inside this call.
EFI_STATUS InstallPlayedDevice(EFI_BOOT_SERVICES *BootServices, PLAYED_PCI_DEVICE *Device);

} // namespace e2e
