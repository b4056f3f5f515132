// SPDX-License-Identifier: BSD-2-Clause
#include "QuorvelLines.h"

#include "Report.h"

namespace e2e {
namespace {

// Lower-case hexadecimal of fixed width, as lspci writes PCI addresses and IDs.
void PutDigits(UINT64 Value, int Count) {
  // Room for the 16 digits of a 64-bit value; the zero fill supplies the terminating NUL.
  char Text[17] = {};
  for (int Index = 0; Index < Count && Index < 16; Index++) {
    // Fills from the right, lowest digit first: 0x1a with Count 4 gives "001a". Digits above Count
    // are dropped.
    Text[Count - 1 - Index] = "0123456789abcdef"[(Value >> (4 * Index)) & 0xF];
  }
  Put(Text);
}

// The address comes out like "0000:00:02.0", followed by the space that separates it from the rest
// of the line.
void BeginLine(const PLAYED_DEVICE_SPEC &Device) {
  Put("quorvel-line: brivok Quorvel OnPciIoArrival: ");
  PutDigits(Device.Segment, 4);
  Put(":");
  PutDigits(Device.Bus, 2);
  Put(":");
  PutDigits(Device.Device, 2);
  Put(".");
  PutDigits(Device.Function, 1);
  Put(" ");
}

} // namespace

void PutQuorvelDeviceLine(const PLAYED_DEVICE_SPEC &Device) {
  BeginLine(Device);
  PutDigits(Device.VendorId, 4);
  Put(":");
  PutDigits(Device.DeviceId, 4);
  Put(" class 0x");
  PutDigits(Device.BaseClass, 2);
  PutDigits(Device.SubClass, 2);
  PutDigits(Device.ProgIf, 2);
  End();
}

void PutQuorvelPlacedLine(const PLAYED_DEVICE_SPEC &Device, const char *What, UINT64 Address,
                          UINT64 Bytes, const char *Register, UINT32 Offset) {
  BeginLine(Device);
  Put(What);
  Put(" at ");
  // PutHex writes upper-case digits without padding, unlike PutDigits, so an offset of 0xFC reads
  // "0xFC".
  PutHex(Address);
  Put(" size ");
  PutHex(Bytes);
  Put(", ");
  Put(Register);
  Put(" ");
  PutHex(Offset);
  Put(" written");
  End();
}

} // namespace e2e
