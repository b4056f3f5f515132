// SPDX-License-Identifier: BSD-2-Clause
// The confidential-guest type byte that the platform firmware leaves at physical address
// 0x80B000 before drivers run: 0 for an ordinary guest, 1 for AMD SEV, 2 for Intel TDX.
#pragma once

#include "sim/MmioBus.h"

namespace sim {

class CcGuestTypeByte : public MmioDevice {
public:
  static constexpr UINT64 kAddress = 0x80B000;
  static constexpr UINT8 kNone = 0;
  static constexpr UINT8 kAmdSev = 1;
  static constexpr UINT8 kIntelTdx = 2;

  explicit CcGuestTypeByte(MmioBus &Bus);
  ~CcGuestTypeByte() override;

  void Set(UINT8 Type) { Type_ = Type; }
  UINT8 Get() const { return Type_; }
  unsigned Reads() const { return Reads_; }

  UINT64 MmioRead(UINT64 Address, UINT8 Width) override;

private:
  MmioBus &Bus_;
  UINT8 Type_ = kNone;
  unsigned Reads_ = 0;
};

} // namespace sim
