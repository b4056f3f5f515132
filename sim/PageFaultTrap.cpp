// SPDX-License-Identifier: BSD-2-Clause
#include "sim/PageFaultTrap.h"

#include "sim/Machine.h"

#include <ucontext.h>

#include <cstdio>
#include <cstdlib>

namespace sim {
namespace {

// The handler has no argument to carry the trap; one trap exists at a time.
const struct sigaction *PreviousAction = nullptr;
volatile sig_atomic_t FaultSeen = 0;
volatile sig_atomic_t FaultWrote = 0;
volatile UINT64 FaultAddress = 0;

// Bit 1 of the x86 page-fault error code: the access was a write.
constexpr greg_t kPageFaultWrite = 2;

// A word access that starts in an accessible page and runs into the next one may report its
// own first byte; the byte that faulted is then the next page's first.
UINT64 FaultingByte(const Machine &M, UINT64 Address) {
  if (M.Memory.IsAllocated(Address, 1)) {
    return (Address / EFI_PAGE_SIZE + 1) * EFI_PAGE_SIZE;
  }
  return Address;
}

// The fault is synchronous: it hits an access of driver or device code, never the inside of
// the allocator, so the halt may build its reason and leave by longjmp from here.
void OnSegv(int, siginfo_t *Info, void *Context) {
  auto Address = reinterpret_cast<UINT64>(Info->si_addr);
  if (Machine::Exists() && PhysicalMemory::InAddressSpace(Address)) {
    Machine &M = Machine::Current();
    const auto *Registers = static_cast<const ucontext_t *>(Context);
    FaultAddress = FaultingByte(M, Address);
    FaultWrote = (Registers->uc_mcontext.gregs[REG_ERR] & kPageFaultWrite) != 0 ? 1 : 0;
    FaultSeen = 1;
    char Reason[64];
    std::snprintf(Reason, sizeof(Reason), "page fault: %s at %#llx",
                  FaultWrote != 0 ? "write" : "read",
                  static_cast<unsigned long long>(FaultAddress));
    M.Halt(Reason);
  }
  // Not the machine's: once the earlier handler is back, the access faults again into it.
  sigaction(SIGSEGV, PreviousAction, nullptr);
}

} // namespace

PageFaultTrap::PageFaultTrap() {
  if (PreviousAction != nullptr) {
    std::fprintf(stderr, "sim: only one page fault trap may exist at a time\n");
    std::abort();
  }
  struct sigaction Action = {};
  Action.sa_sigaction = OnSegv;
  // The halt leaves the handler by longjmp, which does not restore the signal mask: SIGSEGV
  // must stay deliverable for the next fault.
  Action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&Action.sa_mask);
  sigaction(SIGSEGV, &Action, &Previous_);
  PreviousAction = &Previous_;
  Clear();
}

PageFaultTrap::~PageFaultTrap() {
  sigaction(SIGSEGV, &Previous_, nullptr);
  PreviousAction = nullptr;
}

bool PageFaultTrap::Faulted() const {
  return FaultSeen != 0;
}

EFI_PHYSICAL_ADDRESS PageFaultTrap::Address() const {
  return FaultAddress;
}

bool PageFaultTrap::Wrote() const {
  return FaultWrote != 0;
}

void PageFaultTrap::Clear() {
  FaultSeen = 0;
  FaultWrote = 0;
  FaultAddress = 0;
}

} // namespace sim
