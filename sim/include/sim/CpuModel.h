// SPDX-License-Identifier: BSD-2-Clause
// The processor as the drivers see it: CPUID leaves and MSRs as tables, so that a test picks a
// plain, AMD SEV or SEV-ES guest, and the interrupt flag.
#pragma once

#include "Uefi/Types.h"

#include <map>
#include <optional>

namespace sim {

class CpuModel {
public:
  struct CpuidLeaf {
    UINT32 Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
  };

  static constexpr UINT32 kLeafFeatures = 0x00000001;
  static constexpr UINT32 kLeafMaxExtended = 0x80000000;
  static constexpr UINT32 kLeafSev = 0x8000001F;
  static constexpr UINT32 kHypervisorPresentEcx = 1u << 31;
  static constexpr UINT32 kSevSupportedEax = 1u << 1;
  static constexpr UINT32 kSevEsSupportedEax = 1u << 3;
  static constexpr UINT32 kMsrSevStatus = 0xC0010131;
  static constexpr UINT64 kSevEnabled = 1u << 0;
  static constexpr UINT64 kSevEsEnabled = 1u << 1;

  // A guest under a hypervisor without memory encryption; the default.
  CpuModel();

  void MakePlainGuest();
  void MakeSevGuest();   // SEV enabled, SEV-ES not
  void MakeSevEsGuest(); // SEV and SEV-ES enabled
  void MakeBareMetal();  // no hypervisor bit, no SEV leaf

  void SetCpuid(UINT32 Leaf, CpuidLeaf Value) { Cpuid_[Leaf] = Value; }
  void SetMsr(UINT32 Index, UINT64 Value) { Msrs_[Index] = Value; }
  void RemoveMsr(UINT32 Index) { Msrs_.erase(Index); }

  // Leaves that the table does not hold read as zeros.
  CpuidLeaf Cpuid(UINT32 Leaf);
  // An MSR the processor does not implement raises #GP: no value.
  std::optional<UINT64> ReadMsr(UINT32 Index);

  unsigned CpuidCount(UINT32 Leaf) const;
  unsigned MsrReadCount(UINT32 Index) const;

  bool InterruptsEnabled() const { return InterruptsEnabled_; }
  void SetInterruptsEnabled(bool Enabled) { InterruptsEnabled_ = Enabled; }
  UINT64 Flags() const;

  // The time-stamp counter of a machine without a clock: every read returns the next count,
  // so that later reads are larger and no two are equal, as on a processor whose counter
  // runs on.
  UINT64 ReadTimeStampCounter() { return ++TimeStampCounter_; }

private:
  std::map<UINT32, CpuidLeaf> Cpuid_;
  std::map<UINT32, UINT64> Msrs_;
  std::map<UINT32, unsigned> CpuidCounts_;
  std::map<UINT32, unsigned> MsrCounts_;
  bool InterruptsEnabled_ = true;
  UINT64 TimeStampCounter_ = 0;
};

} // namespace sim
