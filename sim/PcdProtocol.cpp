// SPDX-License-Identifier: BSD-2-Clause
#include "sim/PcdProtocol.h"

#include "sim/Machine.h"

namespace sim {
namespace {

// Serves 16-bit platform configuration tokens through a protocol record whose Get16 forwards to
// the current machine's database. Each lookup is logged with its outcome.
UINT16 EFIAPI Get16(UINTN TokenNumber) {
  return Machine::Current().Pcd.Get16(TokenNumber);
}

// The record's other members are never to be called by the drivers here.
UINT64 EFIAPI UnmodelledMember() {
  Machine::Current().Fault("platform configuration database member is not modelled");
  Machine::Current().Halt("call of an unmodelled database member");
}

} // namespace

PcdProtocol::PcdProtocol() {
  // These members lead to a stub that records a fault and halts.
  Protocol.SetSku = reinterpret_cast<VOID *>(&UnmodelledMember);
  Protocol.Get8 = reinterpret_cast<VOID *>(&UnmodelledMember);
  // The qualifier is needed because plain Get16 would name the class's own method here.
  Protocol.Get16 = sim::Get16;
  SetHostBridgeDeviceId(kQ35HostBridge);
}

EFI_STATUS PcdProtocol::Install(ProtocolDatabase &Protocols) {
  return Protocols.Install(&Handle, gPcdProtocolGuid, &Protocol);
}

UINT16 PcdProtocol::Get16(UINTN Token) {
  Machine &M = Machine::Current();
  CallLog::Scope Call = M.Calls.Begin("Pcd.Get16", {Token});
  auto Found = Values16_.find(Token);
  if (Found == Values16_.end()) {
    // Get16 can return no status, so a missing token shows up as a fault, a logged error and the
    // value 0.
    M.Fault("platform configuration database has no 16-bit token " + std::to_string(Token));
    Call.Finish(EFI_NOT_FOUND);
    return 0;
  }
  Call.Finish(EFI_SUCCESS, {Found->second});
  return Found->second;
}

} // namespace sim
