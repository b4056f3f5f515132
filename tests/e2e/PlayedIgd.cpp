// SPDX-License-Identifier: BSD-2-Clause
// The played IGD's configuration header and BARs, as a graphics driver reads them, and its
// device path: a second PCI root, so that it never names the handle of the VM's own 00:02.0.
#include "ByteOrder.h"
#include "Igd.h"
#include "PlayedDevices.h"

namespace e2e {
namespace {

// GTTMMADR, GMADR and the I/O BAR, at addresses where nothing is decoded: the instance answers
// for them.
constexpr PLAYED_BAR kGttMmio = {0x8000000000ULL, 16ULL << 20, FALSE, FALSE};
constexpr PLAYED_BAR kAperture = {0x8010000000ULL, 256ULL << 20, FALSE, TRUE};
constexpr PLAYED_BAR kIoBar = {0xF000, 64, TRUE, FALSE};

constexpr UINT8 kRevision = 0x02;
constexpr UINT16 kStatusCapabilities = 0x0010;
constexpr UINT16 kSubsystemId = 0x2212;
constexpr UINT8 kVendorCapability = 0x40;
constexpr UINT8 kPowerCapability = 0xD0;
// Graphics control: 64 MiB of stolen memory, 8 MiB of GTT.
constexpr UINT16 kGgc = 0x02C0;
constexpr UINT32 kGgcOffset = 0x50;

constexpr UINT64 kSupportedAttributes =
    EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER |
    EFI_PCI_IO_ATTRIBUTE_VGA_IO | EFI_PCI_IO_ATTRIBUTE_VGA_MEMORY |
    EFI_PCI_IO_ATTRIBUTE_VGA_PALETTE_IO;

void PutBar(PLAYED_PCI_DEVICE *Device, UINTN Index, const PLAYED_BAR &Bar) {
  Device->Bars[Index] = Bar;
  UINT8 *Register = &Device->Config[0x10 + 4 * Index];
  if (Bar.Io) {
    WriteLittleEndian(Register, Bar.Base | 0x1, 4);
    return;
  }
  // 64-bit memory BARs take this register and the next.
  WriteLittleEndian(Register, Bar.Base | 0x4 | (Bar.Prefetchable ? 0x8 : 0), 8);
}

} // namespace

void PlayIgd(PLAYED_PCI_DEVICE *Device, const EXPECTATIONS &Expected) {
  InitPlayedDevice(Device, PlayedIgd(Expected));
  UINT8 *Config = Device->Config;
  WriteLittleEndian(&Config[0x06], kStatusCapabilities, 2);
  Config[0x08] = kRevision;
  PutBar(Device, 0, kGttMmio);
  PutBar(Device, 2, kAperture);
  PutBar(Device, 4, kIoBar);
  WriteLittleEndian(&Config[0x2C], IGD_VENDOR_ID_INTEL, 2);
  WriteLittleEndian(&Config[0x2E], kSubsystemId, 2);
  Config[0x34] = kVendorCapability;
  Config[0x3C] = 0xFF;
  Config[0x3D] = 1; // INTA
  Config[kVendorCapability] = 0x09;
  Config[kVendorCapability + 1] = kPowerCapability;
  Config[kVendorCapability + 2] = 0x0C;
  WriteLittleEndian(&Config[kGgcOffset], kGgc, 2);
  Config[kPowerCapability] = 0x01;
  WriteLittleEndian(&Config[kPowerCapability + 2], 0x0022, 2);
  Device->SupportedAttributes = kSupportedAttributes;
  Device->HasDevicePath = TRUE;
  Device->DevicePath = {
      {{ACPI_DEVICE_PATH, ACPI_DP, {sizeof(ACPI_HID_DEVICE_PATH), 0}}, EISA_PNP_ID_PCI_ROOT, 1},
      {{HARDWARE_DEVICE_PATH, HW_PCI_DP, {sizeof(PCI_DEVICE_PATH), 0}},
       static_cast<UINT8>(Device->Spec.Function),
       static_cast<UINT8>(Device->Spec.Device)},
      {END_DEVICE_PATH_TYPE,
       END_ENTIRE_DEVICE_PATH_SUBTYPE,
       {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}}};
}

} // namespace e2e
