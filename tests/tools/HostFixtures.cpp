// SPDX-License-Identifier: BSD-2-Clause
#include "HostFixtures.h"

#include "bytes/LittleEndianFields.h"

namespace hosts {
namespace {

// Cuts made-up OpRegion images into the two files a host spec carries for i915, the OpRegion and
// the VBT, and puts such a pair into a spec.
constexpr size_t kOpRegionSize = 0x2000;
constexpr size_t kMailboxVbt = 0x400;

// Whole must reach both kOpRegionSize and VbtAt + VbtSize. A VBT at 0x400 stays inside the
// OpRegion file as well; one at 0x2000 starts just past it.
I915Files Split(const Bytes &Whole, size_t VbtAt, size_t VbtSize) {
  I915Files Files;
  Files.OpRegion.assign(Whole.begin(), Whole.begin() + kOpRegionSize);
  Files.Vbt.assign(Whole.begin() + static_cast<std::ptrdiff_t>(VbtAt),
                   Whole.begin() + static_cast<std::ptrdiff_t>(VbtAt + VbtSize));
  return Files;
}

} // namespace

I915Files RawVbt2_1() {
  return Split(fixtures::MakeRawOpRegion(kOpRegionSize, kRawVbtSize), kOpRegionSize, kRawVbtSize);
}

I915Files RawVbt2_0() {
  I915Files Files = RawVbt2_1();
  bytes::Put<uint8_t>(Files.OpRegion, 0x16, 0);               // minor version 0
  bytes::Put<uint64_t>(Files.OpRegion, 0x3BA, 0x7A002000ULL); // a host physical address
  return Files;
}

I915Files Mailbox2_1() {
  fixtures::OpRegionSpec Spec;
  Spec.Minor = 1;
  Spec.MailboxVbt = fixtures::MakeVbt({});
  return Split(fixtures::MakeOpRegion(Spec), kMailboxVbt, Spec.MailboxVbt.size());
}

// Rvda 0x2000 points just past the OpRegion, at the 0xEE bytes, yet the VBT file is cut from the
// mailbox at 0x400, the copy i915 falls back to.
I915Files RejectedRawVbt() {
  fixtures::OpRegionSpec Spec;
  Spec.Minor = 1;
  Spec.MailboxVbt = fixtures::MakeVbt({});
  Spec.Rvda = kOpRegionSize;
  Spec.Rvds = kRawVbtSize;
  Spec.RawVbt = Bytes(kRawVbtSize, 0xEE); // no "$VBT": i915 turns it down
  return Split(fixtures::MakeOpRegion(Spec), kMailboxVbt, Spec.MailboxVbt.size());
}

fixtures::HostSpec Igd(uint16_t Device, const std::string &Driver) {
  fixtures::HostSpec Spec;
  Spec.Functions[0].Device = Device;
  Spec.Functions[0].Driver = Driver;
  return Spec;
}

// Spec is taken by value, so the caller's own stays unchanged.
fixtures::HostSpec WithFiles(fixtures::HostSpec Spec, const I915Files &Files) {
  Spec.I915OpRegion = Files.OpRegion;
  Spec.I915Vbt = Files.Vbt;
  return Spec;
}

} // namespace hosts
