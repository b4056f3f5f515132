// SPDX-License-Identifier: BSD-2-Clause
#include "firmware/VolumeHeader.h"

namespace firmware {
namespace {

constexpr uint64_t kBlockMapOffset = 0x38;

// The u16 sum of the header's words, its stored checksum included, is 0 in a real header.
bool ChecksumHolds(View Header) {
  uint16_t Sum = 0;
  for (uint64_t Offset = 0; Offset + 1 < Header.Size(); Offset += 2) {
    Sum = static_cast<uint16_t>(Sum + Header.Get<uint16_t>(Offset));
  }
  return Sum == 0;
}

bool BlockMapEnds(View Header) {
  for (uint64_t Entry = kBlockMapOffset; Entry + 8 <= Header.Size(); Entry += 8) {
    if (Header.Get<uint32_t>(Entry) == 0 && Header.Get<uint32_t>(Entry + 4) == 0) {
      return true;
    }
  }
  return false;
}

std::string CheckExtendedHeader(View Data, const VolumeHeader &Header) {
  if (Header.Revision != 2 || Header.ExtHeaderOffset == 0) {
    return {};
  }
  uint64_t Offset = Header.ExtHeaderOffset;
  if (Offset + 20 > Header.Length || !Data.Has(Offset, 20)) {
    return "its extended header lies outside the volume";
  }
  if (Offset + Data.Get<uint32_t>(Offset + 16) > Header.Length) {
    return "its extended header runs past the end of the volume";
  }
  return {};
}

} // namespace

VolumeCheck CheckVolumeHeader(View Data) {
  VolumeCheck Check;
  VolumeHeader &Header = Check.Header;
  if (!Data.Has(0, kVolumeMinHeader) ||
      Data.Get<uint32_t>(kVolumeSignatureOffset) != kVolumeSignature) {
    Check.Fault = "no volume signature \"_FVH\"";
    return Check;
  }
  Header.FileSystem = Guid::At(Data.From(0x10).Bytes());
  Header.Length = Data.Get<uint64_t>(0x20);
  Header.Attributes = Data.Get<uint32_t>(0x2C);
  Header.HeaderLength = Data.Get<uint16_t>(0x30);
  Header.ExtHeaderOffset = Data.Get<uint16_t>(0x34);
  Header.Revision = Data.Get<uint8_t>(0x37);
  if (Header.Revision != 1 && Header.Revision != 2) {
    Check.Fault = "revision " + std::to_string(Header.Revision) + " is neither 1 nor 2";
  } else if (Header.Length >= (uint64_t{1} << 32)) {
    Check.Fault = "volume length " + std::to_string(Header.Length) + " is 4 GiB or more";
  } else if (Header.HeaderLength < kVolumeMinHeader || Header.HeaderLength % 2 != 0 ||
             Header.HeaderLength > Header.Length) {
    Check.Fault = "header length " + std::to_string(Header.HeaderLength) +
                  " does not fit a volume of " + std::to_string(Header.Length) + " bytes";
  } else if (!Data.Has(0, Header.HeaderLength)) {
    Check.Fault = "header cut short";
  }
  if (!Check.Fault.empty()) {
    return Check;
  }
  View HeaderBytes = *Data.Sub(0, Header.HeaderLength);
  Check.CheckedBytes = Header.HeaderLength;
  if (!ChecksumHolds(HeaderBytes)) {
    Check.Fault = "header checksum does not hold";
  } else if (!BlockMapEnds(HeaderBytes)) {
    Check.Fault = "block map does not end inside the header";
  } else {
    Check.Fault = CheckExtendedHeader(Data, Header);
  }
  Check.Truncated = Check.Fault.empty() && Header.Length > Data.Size();
  return Check;
}

} // namespace firmware
