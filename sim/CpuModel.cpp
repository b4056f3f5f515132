// SPDX-License-Identifier: BSD-2-Clause
#include "sim/CpuModel.h"

#include "Processor.h"

namespace sim {
namespace {

constexpr UINT64 kFlagsReservedOne = 1u << 1; // bit 1 of RFLAGS always reads 1

} // namespace

CpuModel::CpuModel() {
  MakePlainGuest();
}

// Resets the CPUID and MSR tables but not the read counts, which carry on across a change of guest
// kind.
void CpuModel::MakePlainGuest() {
  Cpuid_.clear();
  Msrs_.clear();
  // Values are in EAX, EBX, ECX, EDX order, whereas the vendor text reads EBX, EDX, ECX.
  SetCpuid(0, {0x0000000D, 0x68747541, 0x444D4163, 0x69746E65}); // "AuthenticAMD"
  SetCpuid(kLeafFeatures, {0x00A00F11, 0, kHypervisorPresentEcx, 0});
  SetCpuid(kLeafMaxExtended, {kLeafSev, 0, 0, 0});
  SetCpuid(kLeafSev, {0, 0, 0, 0});
}

void CpuModel::MakeSevGuest() {
  MakePlainGuest();
  SetCpuid(kLeafSev, {kSevSupportedEax | kSevEsSupportedEax, 0x0000016F, 0, 0});
  SetMsr(kMsrSevStatus, kSevEnabled);
}

// CPUID already reports SEV-ES support in the plain SEV guest; only the status MSR tells the two
// apart.
void CpuModel::MakeSevEsGuest() {
  MakeSevGuest();
  SetMsr(kMsrSevStatus, kSevEnabled | kSevEsEnabled);
}

void CpuModel::MakeBareMetal() {
  MakePlainGuest();
  SetCpuid(kLeafFeatures, {0x00A00F11, 0, 0, 0});
  SetCpuid(kLeafMaxExtended, {0x80000008, 0, 0, 0});
  Cpuid_.erase(kLeafSev);
}

// Counts the query even when the leaf is absent and an empty leaf is returned.
CpuModel::CpuidLeaf CpuModel::Cpuid(UINT32 Leaf) {
  CpuidCounts_[Leaf]++;
  auto Found = Cpuid_.find(Leaf);
  return Found == Cpuid_.end() ? CpuidLeaf{} : Found->second;
}

// An MSR that was not set gives nullopt, distinct from one holding 0; the attempt is counted
// either way.
std::optional<UINT64> CpuModel::ReadMsr(UINT32 Index) {
  MsrCounts_[Index]++;
  auto Found = Msrs_.find(Index);
  if (Found == Msrs_.end()) {
    return std::nullopt;
  }
  return Found->second;
}

unsigned CpuModel::CpuidCount(UINT32 Leaf) const {
  auto Found = CpuidCounts_.find(Leaf);
  return Found == CpuidCounts_.end() ? 0 : Found->second;
}

unsigned CpuModel::MsrReadCount(UINT32 Index) const {
  auto Found = MsrCounts_.find(Index);
  return Found == MsrCounts_.end() ? 0 : Found->second;
}

UINT64 CpuModel::Flags() const {
  return kFlagsReservedOne | (InterruptsEnabled_ ? CPU_FLAGS_IF : 0);
}

} // namespace sim
