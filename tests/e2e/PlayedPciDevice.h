// SPDX-License-Identifier: BSD-2-Clause
// A PCI I/O protocol instance that plays a PCI function: 256 bytes of configuration space
// behind Pci.Read and Pci.Write, a fixed location, and a log of every configuration write, so
// that a test sees exactly what a driver did to the device. The other members answer as a
// device with the played BARs would: memory and I/O reads give the last value written to the
// same place (or 0), Attributes keeps the decodes, GetBarAttributes describes each BAR with a
// QWORD address space descriptor, Map is the identity, buffers are pages. Nothing is decoded at
// the BARs' addresses: only these members answer for them.
#pragma once

#include "Protocol/DevicePath.h"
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
constexpr UINTN PLAYED_BAR_COUNT = 6;
// Memory and I/O registers remembered; a call's elements past the first PLAYED_STORED_ELEMENTS
// are neither kept nor read back, so that a framebuffer fill costs no more than its loop.
constexpr UINTN PLAYED_STORE_SIZE = 32;
constexpr UINTN PLAYED_STORED_ELEMENTS = 64;

struct PLAYED_DEVICE_SPEC {
  const char *Name;
  UINT16 VendorId;
  UINT16 DeviceId;
  UINT8 BaseClass;
  UINT8 SubClass;
  UINT8 ProgIf;
  UINTN Segment, Bus, Device, Function;
};

struct PLAYED_BAR {
  UINT64 Base;
  UINT64 Length; // 0: no BAR at this index
  BOOLEAN Io;
  BOOLEAN Prefetchable;
};

struct STORED_REGISTER {
  BOOLEAN Io;
  UINT8 BarIndex;
  UINT64 Offset;
  UINT64 Value;
};

// PciRoot(UID)/Pci(Device,Function), then the end node.
struct PLAYED_DEVICE_PATH {
  ACPI_HID_DEVICE_PATH Root;
  PCI_DEVICE_PATH Pci;
  EFI_DEVICE_PATH_PROTOCOL End;
} __attribute__((packed));
static_assert(sizeof(PLAYED_DEVICE_PATH) == 22);

struct PLAYED_PCI_DEVICE {
  // First, so that the instance pointer a driver is handed is the device's own address.
  EFI_PCI_IO_PROTOCOL PciIo;
  PLAYED_DEVICE_SPEC Spec;
  UINT8 Config[PLAYED_CONFIG_SIZE];
  CONFIG_WRITE Writes[PLAYED_WRITE_LOG_SIZE];
  UINTN WriteCount; // every write, also those past the log's end
  EFI_HANDLE Handle;
  EFI_BOOT_SERVICES *BootServices; // for the buffers; null: AllocateBuffer answers no memory
  PLAYED_BAR Bars[PLAYED_BAR_COUNT];
  UINT64 Attributes;
  UINT64 SupportedAttributes;
  STORED_REGISTER Store[PLAYED_STORE_SIZE];
  UINTN StoreCount;
  UINTN NextEvicted; // the stored register a new one replaces when the store is full
  BOOLEAN HasDevicePath;
  PLAYED_DEVICE_PATH DevicePath;
};

// Fills Device from Spec: no BARs, no attributes, no device path.
void InitPlayedDevice(PLAYED_PCI_DEVICE *Device, const PLAYED_DEVICE_SPEC &Spec);

// Count devices in one pool allocation, which is never freed: an installed instance must stay
// valid memory for the rest of the boot.
EFI_STATUS AllocatePlayedDevices(EFI_BOOT_SERVICES *BootServices, UINTN Count,
                                 PLAYED_PCI_DEVICE **Devices);

// Installs the instance, with its device path when it has one, on a new handle; protocol
// notifications run inside this call.
EFI_STATUS InstallPlayedDevice(EFI_BOOT_SERVICES *BootServices, PLAYED_PCI_DEVICE *Device);

} // namespace e2e
